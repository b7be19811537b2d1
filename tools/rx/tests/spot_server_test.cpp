// The spot server of dahrx --all as loggers and aggregators meet it: real
// TCP clients on the loopback address (one of them Debian's telnet) against
// the real program decoding a band of two stations; ss tells its listen
// queue.
#include "two_station_band.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

std::string g_dahrx;
std::string g_dahtx;
std::string g_telnet;
std::string g_ss;

namespace {

using Clock = std::chrono::steady_clock;

int free_port()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t size = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
    close(fd);
    return ntohs(a.sin_port);
}

int connect_once(int port, int receive_buffer_bytes = 0)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (receive_buffer_bytes > 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer_bytes, sizeof receive_buffer_bytes);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
        return fd;
    close(fd);
    return -1;
}

// Connects, retrying while the program starts up.
int connect_to(int port)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = connect_once(port);
        if (fd >= 0)
            return fd;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
}

// Reads until the text holds want, the peer closes, or 10 s pass.
std::string read_until(int fd, const std::string& want, std::string got = {})
{
    const Clock::time_point give_up = Clock::now() + std::chrono::seconds(10);
    char buffer[4096];
    while (got.find(want) == std::string::npos && Clock::now() < give_up) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        got.append(buffer, static_cast<size_t>(n));
    }
    return got;
}

// Whether the peer closes the connection within 10 s.
bool closed_by_peer(int fd)
{
    const Clock::time_point give_up = Clock::now() + std::chrono::seconds(10);
    char buffer[4096];
    while (Clock::now() < give_up) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n == 0 || (n < 0 && errno == ECONNRESET))
            return true;
    }
    return false;
}

void send_text(int fd, const std::string& text) { ASSERT_EQ(send(fd, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size())); }

std::string trimmed_file(const std::string& path)
{
    std::string text = read_file(path);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

int count_of(const std::string& text, const std::string& part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// dahrx --all serving spots, fed the band on a pipe that stays open, so it
// keeps serving until finish(); optionally with a small open-file limit.
class ServedDahrx {
public:
    explicit ServedDahrx(std::vector<std::string> extra, long max_open_files = -1)
        : port_(free_port()), out_(scratch().file("served" + std::to_string(port_) + ".out")),
          err_(scratch().file("served" + std::to_string(port_) + ".err"))
    {
        std::vector<std::string> args = {g_dahrx, "--all", "--stdin", "--dial", "7000", "--call", "N0CALL",
                                         "--spots-port", std::to_string(port_)};
        args.insert(args.end(), extra.begin(), extra.end());
        int fds[2];
        if (pipe(fds) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[0], STDIN_FILENO);
            close(fds[0]);
            close(fds[1]);
            const int out = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, STDOUT_FILENO);
            dup2(err, STDERR_FILENO);
            if (max_open_files > 0) {
                const rlimit limit{static_cast<rlim_t>(max_open_files), static_cast<rlim_t>(max_open_files)};
                setrlimit(RLIMIT_NOFILE, &limit);
            }
            std::vector<char*> argv;
            for (std::string& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(fds[0]);
        input_ = fds[1];
    }
    ~ServedDahrx()
    {
        if (pid_ > 0 && input_ >= 0)
            finish();
    }

    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    std::string err() const { return read_file(err_); }

    void feed_band() { ASSERT_EQ(write(input_, band().data(), band().size()), static_cast<ssize_t>(band().size())); }

    // Waits until standard output holds this many spot lines.
    bool wait_for_spots(int count) const
    {
        for (int i = 0; i < 200; ++i) {
            if (count_of(read_file(out_), "DX de ") >= count)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // Ends the input; returns the exit status.
    int finish()
    {
        close(input_);
        input_ = -1;
        int status = 0;
        waitpid(pid_, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    int port_;
    std::string out_;
    std::string err_;
    pid_t pid_ = -1;
    int input_ = -1;
};

const std::string kGreeting = "dahrx CW skimmer N0CALL-#\r\nPlease enter your call: ";
const std::string kPrompt = "N0ABC de N0CALL-# >\r\n";
const std::regex kSpotLine("DX de N0CALL-#: +[0-9.]+ +[A-Z0-9/]+ +CW +-?[0-9]+ dB +[0-9]+ WPM CQ +[0-9]{4}Z\r");

// Logs in as N0ABC and returns what came back up to the first prompt.
std::string log_in(int fd)
{
    const std::string greeting = read_until(fd, kGreeting);
    EXPECT_EQ(greeting, kGreeting);
    send_text(fd, "n0abc\r\n");
    return read_until(fd, kPrompt);
}

// A client that comes after the spots logs in, asks for them, is answered
// for each command, and leaves.
TEST(SpotServer, LogsInAndAnswersEachCommandLikeAClusterNode)
{
    ServedDahrx dahrx({});
    const int early = connect_to(dahrx.port());
    ASSERT_GE(early, 0);
    log_in(early);
    dahrx.feed_band();
    ASSERT_TRUE(dahrx.wait_for_spots(2)) << dahrx.err();
    const std::string early_got = read_until(early, "9A3AA");
    EXPECT_NE(early_got.find(" DL1ABC "), std::string::npos) << early_got;

    const int late = connect_to(dahrx.port());
    ASSERT_GE(late, 0);
    EXPECT_EQ(log_in(late),
              "Hello N0ABC, this is N0CALL-#, a CW skimmer. Spots follow; sh/dx [n] lists the latest, bye ends.\r\n" +
                  kPrompt);
    struct Exchange {
        const char* typed;
        std::vector<std::string> reply;  // lines before the prompt; a spot as "spot CALL"
    };
    const Exchange exchanges[] = {
        {"sh/dx\r\n", {"spot 9A3AA", "spot DL1ABC"}},  // newest first
        {"SH/DX 1\r\n", {"spot 9A3AA"}},
        {"show/dx 50\n", {"spot 9A3AA", "spot DL1ABC"}},
        {"sh/dx many\r\n", {"sh/dx takes a count of spots, 1 or more\r"}},
        {"\r\n", {}},
        {"set/beep\r\n", {"Unknown command: set/beep (sh/dx [n] lists spots, bye ends)\r"}},
        {"\x1b[2Jx\r\n", {"Unknown command: ?[2Jx (sh/dx [n] lists spots, bye ends)\r"}},
        // Telnet negotiation is no command and gets no reply of its own.
        {"\xff\xfd\x01\xff\xfa\x18\x01\xff\xf0sh/dx 1\r\n", {"spot 9A3AA"}},
    };
    for (const Exchange& e : exchanges) {
        send_text(late, e.typed);
        const std::vector<std::string> lines = lines_of(read_until(late, kPrompt));
        ASSERT_EQ(lines.size(), e.reply.size() + 1) << e.typed << ::testing::PrintToString(lines);
        for (size_t i = 0; i < e.reply.size(); ++i) {
            if (e.reply[i].rfind("spot ", 0) == 0) {
                EXPECT_TRUE(std::regex_match(lines[i], kSpotLine)) << lines[i];
                EXPECT_NE(lines[i].find(" " + e.reply[i].substr(5) + " "), std::string::npos) << e.typed << lines[i];
            } else {
                EXPECT_EQ(lines[i], e.reply[i]) << e.typed;
            }
        }
        EXPECT_EQ(lines.back() + "\n", kPrompt) << e.typed;
    }
    for (const char* leave : {"bye\r\n", "QUIT\r\n"}) {
        const int fd = leave[0] == 'b' ? late : early;
        send_text(fd, leave);
        EXPECT_NE(read_until(fd, "73 N0ABC de N0CALL-#\r\n").find("73 N0ABC de N0CALL-#\r\n"), std::string::npos);
        EXPECT_TRUE(closed_by_peer(fd)) << leave;
        close(fd);
    }
    EXPECT_EQ(dahrx.finish(), 0) << dahrx.err();
}

// Debian's telnet client, typing as a user would.
TEST(SpotServer, ServesATelnetClient)
{
    ServedDahrx dahrx({});
    dahrx.feed_band();
    ASSERT_TRUE(dahrx.wait_for_spots(2)) << dahrx.err();
    ProcessOptions options;
    options.stdin_data = "N0ABC\nsh/dx 2\nbye\n";
    options.keep_stdin_open = true;  // telnet ends when the server closes, not at the end of its input
    options.timeout_ms = 20000;
    const ProcessResult r = run_process({g_telnet, "127.0.0.1", std::to_string(dahrx.port())}, options);
    EXPECT_NE(r.out.find("Please enter your call: Hello N0ABC,"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(count_of(r.out, "DX de N0CALL-#:"), 2) << r.out;
    EXPECT_NE(r.out.find("73 N0ABC de N0CALL-#"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("Connection closed by foreign host."), std::string::npos) << r.err;
    EXPECT_EQ(dahrx.finish(), 0);
}

// New spots reach each logged-in client whatever the others do: one that
// never logs in, one gone mid-call, one gone mid-line.
TEST(SpotServer, ServesSpotsToEveryClientWhateverTheOthersDo)
{
    ServedDahrx dahrx({});
    const int reader = connect_to(dahrx.port());
    ASSERT_GE(reader, 0);
    log_in(reader);
    const int idle = connect_to(dahrx.port());  // sends nothing and reads only at the end
    const int typist = connect_to(dahrx.port());  // goes away in the middle of typing its call
    send_text(typist, "N0CA");
    close(typist);
    const int leaver = connect_to(dahrx.port());  // goes away in the middle of a spot line
    log_in(leaver);
    std::thread leaving([leaver] {
        read_until(leaver, "DX de");
        close(leaver);
    });
    dahrx.feed_band();
    ASSERT_TRUE(dahrx.wait_for_spots(2)) << dahrx.err();
    leaving.join();
    const std::string got = read_until(reader, "9A3AA");
    EXPECT_EQ(dahrx.finish(), 0);
    const std::vector<std::string> lines = lines_of(read_until(reader, "\x01never\x01", got));
    ASSERT_EQ(lines.size(), 2u) << got;
    for (const std::string& line : lines)
        EXPECT_TRUE(std::regex_match(line, kSpotLine)) << line;
    // Spots go to logged-in clients only, as from a cluster node.
    EXPECT_EQ(read_until(idle, "\x01never\x01"), kGreeting);
    close(reader);
    close(idle);
}

// A burst of connections larger than a short listen queue: each is greeted,
// and the queue is as long as the system allows (ss shows a listening
// socket's queue length as its Send-Q).
TEST(SpotServer, GreetsEveryClientOfABurst)
{
    ServedDahrx dahrx({});
    const int first = connect_to(dahrx.port());
    ASSERT_GE(first, 0);
    const ProcessResult listening = run_process({g_ss, "-Hltn", "sport = :" + std::to_string(dahrx.port())});
    std::istringstream row(listening.out);
    std::string state, waiting, queue;
    row >> state >> waiting >> queue;
    EXPECT_EQ(queue, trimmed_file("/proc/sys/net/core/somaxconn")) << listening.out << listening.err;
    std::vector<int> clients = {first};
    for (int i = 1; i < 300; ++i)
        clients.push_back(connect_once(dahrx.port()));
    int greeted = 0;
    for (const int fd : clients) {
        greeted += fd >= 0 && read_until(fd, kGreeting) == kGreeting ? 1 : 0;
        close(fd);
    }
    EXPECT_EQ(greeted, 300);
    EXPECT_EQ(dahrx.finish(), 0);
}

long cpu_ticks(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::stol(field);
        if (i == 15)
            stime = std::stol(field);
    }
    return utime + stime;
}

// At the open-file limit the server waits, without spinning, for a client
// to leave, and then greets one that was kept waiting.
TEST(SpotServer, WaitsAtTheOpenFileLimitUntilAClientLeaves)
{
    ServedDahrx dahrx({}, 16);
    std::vector<int> greeted;
    const int first = connect_to(dahrx.port());
    ASSERT_GE(first, 0);
    ASSERT_EQ(read_until(first, kGreeting), kGreeting);
    greeted.push_back(first);
    std::vector<int> waiting;
    for (int i = 0; i < 20; ++i) {
        const int fd = connect_once(dahrx.port());
        ASSERT_GE(fd, 0);
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 300) > 0 && read_until(fd, kGreeting) == kGreeting)
            greeted.push_back(fd);
        else
            waiting.push_back(fd);
    }
    ASSERT_FALSE(waiting.empty()) << "the limit was never reached";
    // A spinning thread would take about 100 ticks a second.
    const long before = cpu_ticks(dahrx.pid());
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_LE(cpu_ticks(dahrx.pid()) - before, 10);

    close(greeted.back());
    greeted.pop_back();
    int newly_greeted = 0;
    for (const int fd : waiting) {
        pollfd p{fd, POLLIN, 0};
        newly_greeted += poll(&p, 1, newly_greeted == 0 ? 3000 : 200) > 0 && read_until(fd, kGreeting) == kGreeting;
    }
    EXPECT_EQ(newly_greeted, 1);
    for (const int fd : greeted)
        close(fd);
    for (const int fd : waiting)
        close(fd);
    EXPECT_EQ(dahrx.finish(), 0);
}

// A client that asks for spots without ever reading them is dropped once
// its backlog is past the bound, instead of growing without end.
TEST(SpotServer, DropsAClientThatNeverReads)
{
    ServedDahrx dahrx({});
    dahrx.feed_band();
    ASSERT_TRUE(dahrx.wait_for_spots(2)) << dahrx.err();
    const int fd = connect_once(dahrx.port(), 4096);
    ASSERT_GE(fd, 0);
    log_in(fd);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    const std::string ask = "sh/dx 200\r\n";
    bool dropped = false;
    const Clock::time_point give_up = Clock::now() + std::chrono::seconds(20);
    while (!dropped && Clock::now() < give_up) {
        const ssize_t n = send(fd, ask.data(), ask.size(), MSG_NOSIGNAL);
        dropped = n < 0 && errno != EAGAIN && errno != EWOULDBLOCK;
        if (n < 0 && !dropped)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(dropped);
    close(fd);
    // Others are still served.
    const int next = connect_to(dahrx.port());
    EXPECT_EQ(read_until(next, kGreeting), kGreeting);
    close(next);
    EXPECT_EQ(dahrx.finish(), 0);
}

TEST(SpotServer, ListensWhereItIsToldAndWarnsBeyondLoopback)
{
    const std::string warning = "can be reached from other machines";
    struct Case {
        const char* address;
        bool serves;
        bool warns;
    };
    const Case cases[] = {
        {"127.0.0.1", true, false},
        {"0.0.0.0", true, true},
        {"localhost", false, false},  // numeric only: no name lookup decides where we listen
        {"192.0.2.1", false, false},  // not this machine's
    };
    for (const Case& c : cases) {
        ServedDahrx dahrx({"--spots-bind", c.address});
        if (c.serves) {
            const int fd = connect_to(dahrx.port());
            EXPECT_EQ(read_until(fd, kGreeting), kGreeting) << c.address;
            close(fd);
            EXPECT_EQ(dahrx.finish(), 0) << c.address;
            EXPECT_EQ(dahrx.err().find(warning) != std::string::npos, c.warns) << dahrx.err();
        } else {
            EXPECT_EQ(dahrx.finish(), 1) << c.address;
            EXPECT_NE(dahrx.err().find(std::string("Cannot serve spots on ") + c.address), std::string::npos)
                << dahrx.err();
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s DAHRX DAHTX TELNET SS\n", argv[0]);
        return 2;
    }
    g_ss = argv[4];
    g_dahrx = argv[1];
    g_dahtx = argv[2];
    g_telnet = argv[3];
    signal(SIGPIPE, SIG_IGN);
    return RUN_ALL_TESTS();
}
