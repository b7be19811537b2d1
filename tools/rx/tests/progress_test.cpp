// The progress line of dahrx --file: drawn on a terminal for recordings
// longer than a minute and gone when decoding ends; never in a redirected
// standard error and never in the decoded text.
#include "rx_test_env.h"

#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <regex>
#include <thread>

std::string g_dahrx;
std::string g_dahtx;

namespace {

// Long: 25 PARIS at 20 WPM, 75.4 s. Short: 6 s.
std::string recording(const std::string& name, int words)
{
    const std::string path = scratch().file(name);
    std::string text;
    for (int i = 0; i < words; ++i)
        text += "PARIS ";
    const ProcessResult r =
        run_process({g_dahtx, "--rate", "8000", "--text", text, "--output", path});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    return path;
}

const std::string& long_recording()
{
    static const std::string path = recording("long.wav", 25);
    return path;
}

// The long recording with its last 10 % cut off: still over a minute.
const std::string& truncated_recording()
{
    static const std::string path = [] {
        const std::string bytes = read_file(long_recording());
        return write_file(scratch().file("truncated.wav"), bytes.substr(0, bytes.size() * 9 / 10));
    }();
    return path;
}

const std::string& short_recording()
{
    static const std::string path = recording("short.wav", 2);
    return path;
}

// What a terminal shows at the end: carriage returns go back to the start
// of the line and what follows overwrites it.
std::vector<std::string> screen(const std::string& raw)
{
    std::vector<std::string> lines(1);
    size_t column = 0;
    for (char c : raw) {
        if (c == '\r') {
            column = 0;
        } else if (c == '\n') {
            lines.emplace_back();
            column = 0;
        } else {
            std::string& line = lines.back();
            if (column >= line.size())
                line.resize(column + 1, ' ');
            line[column++] = c;
        }
    }
    for (std::string& line : lines)
        line.erase(line.find_last_not_of(' ') + 1);
    return lines;
}

struct TerminalRun {
    ProcessResult result;
    std::string terminal;  // everything written to the terminal
};

// Runs dahrx with standard error on a pseudo-terminal, and standard output
// on it too when asked, else collected.
TerminalRun run_on_terminal(const std::vector<std::string>& args, bool stdout_too)
{
    TerminalRun run;
    int master = -1, terminal = -1;
    EXPECT_EQ(openpty(&master, &terminal, nullptr, nullptr, nullptr), 0);
    // The terminal is read while the program runs, so it never fills up.
    std::thread reader([&] {
        char buf[4096];
        for (;;) {
            const ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0)
                return;  // EIO once every side of the terminal is closed
            run.terminal.append(buf, static_cast<size_t>(n));
        }
    });
    ProcessOptions options;
    options.stdin_pipe = false;
    options.stderr_fd = terminal;
    if (stdout_too)
        options.stdout_fd = terminal;
    std::vector<std::string> argv{g_dahrx};
    argv.insert(argv.end(), args.begin(), args.end());
    run.result = run_process(argv, options);
    close(terminal);
    reader.join();
    close(master);
    return run;
}

const std::regex kProgress("\r00:\\d\\d:\\d\\d / 00:01:(15|07)  \\d+x real time");

bool holds_progress(const std::string& text)
{
    return std::regex_search(text, kProgress);
}

std::string plain_text_of(const std::string& path)
{
    ProcessOptions options;
    options.stdin_pipe = false;
    return run_process({g_dahrx, "--file", path}, options).out;
}

TEST(ProgressLine, ShownOnATerminalAndGoneAtTheEnd)
{
    const TerminalRun run = run_on_terminal({"--file", long_recording()}, false);
    EXPECT_EQ(run.result.exit_status, 0);
    EXPECT_TRUE(holds_progress(run.terminal)) << run.terminal;
    // The terminal turns "\n" into "\r\n"; what stays is the format line.
    EXPECT_EQ(screen(run.terminal), (std::vector<std::string>{"WAV: 8000 Hz, 1 ch, 32-bit, 75.4s", ""}));
    EXPECT_EQ(run.result.out, plain_text_of(long_recording()));
    EXPECT_NE(run.result.out.find("PARIS PARIS"), std::string::npos) << run.result.out;
}

// A message about how reading ended starts on a clean line.
TEST(ProgressLine, RemovedBeforeTheTruncationMessage)
{
    const TerminalRun run = run_on_terminal({"--file", truncated_recording()}, false);
    EXPECT_EQ(run.result.exit_status, 0);
    EXPECT_TRUE(holds_progress(run.terminal)) << run.terminal;
    const std::vector<std::string> lines = screen(run.terminal);
    ASSERT_EQ(lines.size(), 3u) << run.terminal;
    EXPECT_EQ(lines[0], "WAV: 8000 Hz, 1 ch, 32-bit, 67.9s");
    EXPECT_TRUE(std::regex_match(lines[1], std::regex("WAV data truncated: \\d+ of \\d+ bytes present")))
        << lines[1];
    // Erased first, not merely overwritten by a longer message.
    EXPECT_TRUE(std::regex_search(run.terminal, std::regex("\r {20,}\rWAV data truncated"))) << run.terminal;
}

struct QuietCase {
    const char* name;
    std::vector<std::string> args;
    bool stdout_on_terminal;
};

class ProgressLineQuiet : public ::testing::TestWithParam<QuietCase> {};

// Cases where a terminal shows no progress line, each with what decides it.
TEST_P(ProgressLineQuiet, NoProgressLine)
{
    const QuietCase& c = GetParam();
    std::vector<std::string> args = c.args;
    for (std::string& arg : args) {
        if (arg == "LONG")
            arg = long_recording();
        else if (arg == "SHORT")
            arg = short_recording();
    }
    const TerminalRun run = run_on_terminal(args, c.stdout_on_terminal);
    EXPECT_EQ(run.result.exit_status, 0);
    EXPECT_FALSE(holds_progress(run.terminal)) << run.terminal;
    EXPECT_EQ(run.terminal.find("real time"), std::string::npos) << run.terminal;
}

INSTANTIATE_TEST_SUITE_P(
    Terminal, ProgressLineQuiet,
    ::testing::Values(QuietCase{"recording_of_a_minute_or_less", {"--file", "SHORT"}, false},
                      // The line would land in the decoded text on the screen.
                      QuietCase{"standard_output_on_the_same_terminal", {"--file", "LONG"}, true},
                      // These write their own lines to standard error.
                      QuietCase{"status_line", {"--file", "LONG", "--status"}, false},
                      QuietCase{"element_trace", {"--file", "LONG", "--elements"}, false}),
    [](const ::testing::TestParamInfo<QuietCase>& info) { return std::string(info.param.name); });

TEST(ProgressLine, NeverInARedirectedStandardError)
{
    for (const bool json : {false, true}) {
        ProcessOptions options;
        options.stdin_pipe = false;
        std::vector<std::string> args{g_dahrx, "--file", long_recording()};
        if (json)
            args.push_back("--json");
        const ProcessResult r = run_process(args, options);
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_EQ(r.err, "WAV: 8000 Hz, 1 ch, 32-bit, 75.4s\n");
        EXPECT_EQ(r.out.find("real time"), std::string::npos);
        EXPECT_EQ(r.out.find('\r'), std::string::npos);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s DAHRX DAHTX\n", argv[0]);
        return 2;
    }
    g_dahrx = argv[1];
    g_dahtx = argv[2];
    return RUN_ALL_TESTS();
}
