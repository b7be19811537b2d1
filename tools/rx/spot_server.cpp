/*
 * Serves text lines to TCP clients from one background thread that polls non-blocking sockets.
 * Typed bytes go through received(), line_typed() and command(), which send nothing themselves but
 * append replies to the client's out buffer; run() does the sending. broadcast() fills the same
 * buffers from other threads under mutex_ and then writes to a pipe, so that a sleeping poll
 * notices. start() opens the sockets and launches the thread; stop() lets it drain, joins it and
 * then closes the descriptors.
 */
#include "spot_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Compared after a send has been tried, so it limits what the client's socket would not take.
constexpr size_t kMaxBacklogBytes = 256 * 1024;
// A client whose backlog has not moved for this long is not reading.
constexpr auto kStallLimit = std::chrono::seconds(30);
constexpr size_t kHistorySpots = 200;
constexpr int kDefaultShowCount = 10;
// Characters typed beyond this are dropped, while the line itself still ends normally.
constexpr size_t kLongestLine = 256;
constexpr size_t kLongestCall = 20;
constexpr int kDrainMs = 1000;

// Telnet: interpret-as-command and the commands that carry an option byte.
constexpr unsigned char kIac = 255;
constexpr unsigned char kSb = 250;
constexpr unsigned char kSe = 240;
constexpr unsigned char kWill = 251;
constexpr unsigned char kDont = 254;

bool set_non_blocking(int fd) { return fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) == 0; }

std::string upper(std::string text)
{
    // toupper is undefined for negative values other than EOF, which a plain char can hold.
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    // For "  sh/dx 5 " the first kept index is 2 and the last 8, so 7 characters remain.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// What a client may call itself: letters, digits, portable and SSID marks.
bool usable_call(const std::string& call)
{
    return !call.empty() && call.size() <= kLongestCall && std::all_of(call.begin(), call.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '-';
    });
}

// A client's words echoed in a reply: printable characters only, so no
// client can send control sequences to its own terminal through us.
std::string printable(const std::string& text)
{
    std::string out;
    for (const char c : text.substr(0, 40))
        out += std::isprint(static_cast<unsigned char>(c)) ? c : '?';
    return out;
}

}  // namespace

bool is_loopback_address(const std::string& address)
{
    in_addr v4{};
    if (inet_pton(AF_INET, address.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    return inet_pton(AF_INET6, address.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

SpotServer::~SpotServer() { stop(); }

bool SpotServer::start(const std::string& address, int port, const std::string& own_call, std::string& error)
{
    own_call_ = own_call;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // With both numeric flags getaddrinfo does no name lookup, so it cannot block on DNS; the form
    // of the address selects IPv4 or IPv6.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    const int looked_up = getaddrinfo(address.c_str(), service.c_str(), &hints, &found);
    if (looked_up != 0) {
        error = std::string("not a numeric address: ") + gai_strerror(looked_up);
        return false;
    }
    listen_fd_ = socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int pipe_fds[2] = {-1, -1};
    const int one = 1;
    // The queue as long as the system allows: a burst of loggers connecting
    // at once must not find it full and wait for retries.
    const bool listening = listen_fd_ >= 0 &&
                           setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) == 0 &&
                           bind(listen_fd_, found->ai_addr, found->ai_addrlen) == 0 &&
                           listen(listen_fd_, SOMAXCONN) == 0 && set_non_blocking(listen_fd_) &&
                           pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) == 0;
    freeaddrinfo(found);
    if (!listening) {
        error = std::strerror(errno);
        // The pipe is created last in the chain above, so after a failure just the listening
        // socket can be open.
        if (listen_fd_ >= 0)
            close(listen_fd_);
        listen_fd_ = -1;
        return false;
    }
    wake_read_ = pipe_fds[0];
    wake_write_ = pipe_fds[1];
    // Started last, because run() reads the descriptors without a lock.
    thread_ = std::thread([this] { run(); });
    return true;
}

void SpotServer::broadcast(const std::string& line)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        history_.push_back(line);
        if (history_.size() > kHistorySpots)
            history_.pop_front();
        // A client that has not given its call yet gets nothing queued, but can list the line
        // later from the history.
        for (Client& c : clients_)
            if (c.logged_in && !c.leaving)
                c.out += line + "\r\n";
    }
    // With no backlog the thread sleeps without a timeout and has not asked for POLLOUT, so new
    // output needs this to get moving.
    wake();
}

void SpotServer::wake()
{
    if (wake_write_ >= 0) {
        const char byte = 1;
        // The result can be ignored: if the pipe is full, the bytes already in it will wake the
        // thread.
        [[maybe_unused]] const ssize_t n = write(wake_write_, &byte, 1);
    }
}

void SpotServer::stop()
{
    // Makes a second call, or one without a successful start(), do nothing.
    if (!thread_.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake();
    // Joined before anything is closed, as run() still uses these descriptors while it drains.
    thread_.join();
    for (const Client& c : clients_)
        close(c.fd);
    clients_.clear();
    close(listen_fd_);
    close(wake_read_);
    close(wake_write_);
    listen_fd_ = wake_read_ = wake_write_ = -1;
}

std::string SpotServer::prompt(const Client& c) const { return c.call + " de " + own_call_ + "-# >\r\n"; }

void SpotServer::accept_clients()
{
    // Takes every waiting connection until accept4 fails, normally because the queue is empty.
    for (;;) {
        const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // Out of descriptors: the connection stays queued, and polling
            // the listening socket again would only spin until one is free.
            accept_paused_ = errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM;
            return;
        }
        Client c;
        c.fd = fd;
        c.out = "dahrx CW skimmer " + own_call_ + "-#\r\nPlease enter your call: ";
        // mutex_ is not recursive, so run() must have released it before calling this.
        std::lock_guard<std::mutex> lock(mutex_);
        clients_.push_back(std::move(c));
    }
}

// Telnet negotiation is dropped, never answered: a plain client sends none,
// and a telnet client works without any being agreed.
void SpotServer::received(Client& c, const char* bytes, size_t count)
{
    // All parsing state lives in the client, so a line or telnet command split between two reads
    // carries on where it stopped. Once the client is leaving, the rest of its input is ignored.
    for (size_t i = 0; i < count && !c.leaving; ++i) {
        const unsigned char b = static_cast<unsigned char>(bytes[i]);
        const bool after_cr = c.after_cr;
        c.after_cr = false;
        if (c.telnet == Telnet::option) {
            c.telnet = Telnet::data;
            continue;
        }
        if (c.telnet == Telnet::command) {
            // The bytes 255 253 1 go from data to command to option and back to data, and none
            // reaches the line. A doubled 255 is dropped as well.
            c.telnet = b >= kWill && b <= kDont ? Telnet::option : Telnet::data;
            if (b == kSb)
                c.in_subnegotiation = true;
            else if (b == kSe)
                c.in_subnegotiation = false;
            continue;
        }
        // Tested before the subnegotiation skip below; otherwise the 255 240 that ends a
        // subnegotiation would be skipped with its contents.
        if (b == kIac) {
            c.telnet = Telnet::command;
            continue;
        }
        if (c.in_subnegotiation)
            continue;
        if (b == '\n' && after_cr)
            continue;  // CR LF is one line end, as are CR NUL and LF alone
        if (b == '\n' || b == '\r') {
            c.after_cr = b == '\r';
            const std::string line = c.in;
            c.in.clear();
            line_typed(c, line);
        } else if (b != 0 && c.in.size() < kLongestLine) {
            c.in += static_cast<char>(b);
        }
    }
}

void SpotServer::line_typed(Client& c, const std::string& typed)
{
    // Until a usable call is given, each line is taken as an attempt at one; after that, lines are
    // commands. Runs with mutex_ held by run().
    const std::string line = trimmed(typed);
    if (c.logged_in) {
        command(c, line);
        return;
    }
    if (line.empty()) {
        c.out += "Please enter your call: ";
        return;
    }
    if (!usable_call(line)) {
        c.out += "A call is 1 to 20 letters, digits, '/' or '-'.\r\nPlease enter your call: ";
        return;
    }
    c.call = upper(line);
    c.logged_in = true;
    c.out += "Hello " + c.call + ", this is " + own_call_ + "-#, a CW skimmer. Spots follow; sh/dx [n] lists " +
             "the latest, bye ends.\r\n" + prompt(c);
}

void SpotServer::command(Client& c, const std::string& line)
{
    // Upper-casing keeps the length, so word.size() also marks where the argument starts in line:
    // "sh/dx 5" gives "SH/DX" and "5".
    const std::string word = upper(line.substr(0, line.find_first_of(" \t")));
    const std::string argument = trimmed(line.size() > word.size() ? line.substr(word.size()) : std::string());
    if (word == "BYE" || word == "QUIT" || word == "Q" || word == "B") {
        c.out += "73 " + c.call + " de " + own_call_ + "-#\r\n";
        // The client stays listed until run() has sent the farewell.
        c.leaving = true;
        return;
    }
    if (word == "SH/DX" || word == "SHOW/DX") {
        int count = kDefaultShowCount;
        if (!argument.empty()) {
            char* end = nullptr;
            const long asked = std::strtol(argument.c_str(), &end, 10);
            // Rejects trailing text such as "5x" as well as zero and negative counts.
            if (*end != '\0' || asked < 1) {
                c.out += "sh/dx takes a count of spots, 1 or more\r\n" + prompt(c);
                return;
            }
            // Limited before the cast, so a huge number cannot overflow int: 500 becomes 200.
            count = static_cast<int>(std::min<long>(asked, static_cast<long>(kHistorySpots)));
        }
        // Newest first, as cluster nodes list them.
        const size_t shown = std::min(history_.size(), static_cast<size_t>(count));
        for (size_t i = 0; i < shown; ++i)
            c.out += history_[history_.size() - 1 - i] + "\r\n";
        c.out += prompt(c);
        return;
    }
    // An empty line just gets the prompt again.
    if (!word.empty())
        c.out += "Unknown command: " + printable(line) + " (sh/dx [n] lists spots, bye ends)\r\n";
    c.out += prompt(c);
}

void SpotServer::run()
{
    Clock::time_point drain_until{};
    std::vector<pollfd> fds;
    for (;;) {
        fds.clear();
        bool stopping = false;
        bool backlog = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping = stopping_;
            for (const Client& c : clients_) {
                // POLLOUT is requested just while something waits; an idle socket is nearly always
                // writable and would make poll return at once, over and over.
                const short wanted = static_cast<short>((c.leaving ? 0 : POLLIN) | (c.out.empty() ? 0 : POLLOUT));
                // fds[i] belongs to clients_[i]. That holds across the unlocked poll because,
                // while the thread runs, it alone adds and removes clients.
                fds.push_back(pollfd{c.fd, wanted, 0});
                backlog = backlog || !c.out.empty();
            }
        }
        if (stopping) {
            // The zero time point means no deadline yet, so it is set once, on the first pass that
            // sees the stop.
            if (drain_until == Clock::time_point{})
                drain_until = Clock::now() + std::chrono::milliseconds(kDrainMs);
            if (!backlog || Clock::now() >= drain_until)
                return;
        }
        // Also the index of the listening socket, which follows the clients.
        const size_t polled = fds.size();
        // A negative descriptor is left out by poll: so the listening socket
        // rests while no descriptor is free for a new client.
        fds.push_back(pollfd{accept_paused_ ? -1 : listen_fd_, POLLIN, 0});
        fds.push_back(pollfd{wake_read_, POLLIN, 0});
        // With a backlog, wake up now and then to drop a client that stalls.
        const int timeout_ms = stopping ? 50 : backlog ? 1000 : -1;
        if (poll(fds.data(), fds.size(), timeout_ms) < 0 && errno != EINTR)
            return;
        char scratch[4096];
        // Emptied before the buffers are looked at: a broadcast that comes later leaves a new byte
        // and so wakes the next poll. The pipe is non-blocking, which ends the loop.
        while (read(wake_read_, scratch, sizeof scratch) > 0) {
        }

        std::vector<int> gone;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const Clock::time_point now = Clock::now();
            for (size_t i = 0; i < polled; ++i) {
                Client& c = clients_[i];
                bool drop = (fds[i].revents & (POLLERR | POLLNVAL)) != 0;
                // A hang-up is read too, so bytes sent before it are still handled; recv then
                // returns 0 and the client is dropped.
                if (!drop && (fds[i].revents & (POLLIN | POLLHUP))) {
                    const ssize_t n = recv(c.fd, scratch, sizeof scratch, 0);
                    drop = n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
                    if (n > 0)
                        received(c, scratch, static_cast<size_t>(n));
                }
                if (!drop && !c.out.empty()) {
                    // Tried without checking for POLLOUT, so a reply queued just above can leave
                    // in the same pass. MSG_NOSIGNAL turns a closed connection into an error
                    // instead of a SIGPIPE.
                    const ssize_t n = send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
                    if (n > 0) {
                        c.out.erase(0, static_cast<size_t>(n));
                        c.stalled_since = now;
                    } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                        drop = true;
                    }
                }
                // The zero time point means nothing is waiting. The clock starts when a backlog
                // appears and restarts whenever the socket takes bytes, so a slow reader stays
                // while one that takes nothing for 30 seconds goes.
                if (c.out.empty())
                    c.stalled_since = Clock::time_point{};
                else if (c.stalled_since == Clock::time_point{})
                    c.stalled_since = now;
                const bool stalled = !c.out.empty() && now - c.stalled_since >= kStallLimit;
                if (drop || stalled || c.out.size() > kMaxBacklogBytes || (c.leaving && c.out.empty()))
                    gone.push_back(c.fd);
            }
            // Removed after the loop, since erasing inside it would shift clients_ against fds. No
            // accept happens in between, so a closed descriptor number cannot yet belong to a new
            // client.
            for (int fd : gone) {
                close(fd);
                clients_.erase(std::remove_if(clients_.begin(), clients_.end(),
                                              [fd](const Client& c) { return c.fd == fd; }),
                               clients_.end());
            }
        }
        // A closed client has freed a descriptor, so accepting is worth another try.
        if (!gone.empty())
            accept_paused_ = false;
        if (!stopping && !accept_paused_ && (fds[polled].revents & POLLIN))
            accept_clients();
    }
}
