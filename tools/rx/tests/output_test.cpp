// Standard-output formatting, log file and UDP sender fed with a fixed
// character sequence, as the decoder's character callback would.
#include "log_file.h"
#include "progress_line.h"
#include "signal_text_output.h"
#include "temp_dir.h"
#include "text_output.h"
#include "timestamp.h"
#include "udp_receiver.h"
#include "udp_sender.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <thread>

namespace {

using testenv::read_file;

// One scripted decoder event. run_output turns a positive pause_before_s into a note_space call
// ahead of write_char, so a test can set the stream position and the measured key-up
// independently.
struct Decoded {
    char ch;
    double at_s;                 // stream position of the character
    double pause_before_s = 0.0; // key-up the decoder measured before it
};

// Spaces the characters evenly and leaves their pauses at zero: "CQ DE " from 1.0 puts C at 1.0 s
// and the last space at 1.5 s.
std::vector<Decoded> sequence(const std::string& text, double start_s = 0.0, double step_s = 0.1)
{
    std::vector<Decoded> out;
    for (char ch : text) {
        out.push_back({ch, start_s});
        start_s += step_s;
    }
    return out;
}

// Plays the events through a TextOutput on a memory stream and returns everything written,
// including what finish adds.
std::string run_output(bool json, TextOutput::LineLabel label, const std::vector<Decoded>& chars)
{
    char* text = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    {
        // The inner scope destroys the TextOutput before its stream is closed below.
        TextOutput output(out, json, std::move(label));
        for (const Decoded& d : chars) {
            if (d.pause_before_s > 0.0)
                output.note_space(d.pause_before_s);
            // The fixed values exercise rounding: 0.876 prints as 0.88, 712.34 as 712.3, and
            // 18.25, an exact tie in binary, as 18.2.
            output.write_char(d.ch, 0.876f, 712.34f, 18.25f, d.at_s);
        }
        output.finish();
    }
    // Closing flushes the stream and settles text and size, so the buffer is read only afterwards.
    // It belongs to the caller, hence the free.
    std::fclose(out);
    std::string result(text, size);
    std::free(text);
    return result;
}

TEST(TextOutput, PlainTextEndsWithOneLineFeedWhateverItsLastCharacter)
{
    EXPECT_EQ(run_output(false, {}, sequence("CQ TEST")), "CQ TEST\n");
    EXPECT_EQ(run_output(false, {}, sequence("CQ TEST ")), "CQ TEST \n");
    EXPECT_EQ(run_output(false, {}, sequence("")), "");
}

TEST(TextOutput, JsonLinesCarryStatusAndReplaceOnlyTheDoubleQuote)
{
    // The quote and the real question mark give the same output. The space gets an object of its
    // own, and finish adds no further line feed.
    EXPECT_EQ(run_output(true, {}, sequence("A\"? ")),
              "{\"char\":\"A\",\"conf\":0.88,\"freq\":712.3,\"wpm\":18.2}\n"
              "{\"char\":\"?\",\"conf\":0.88,\"freq\":712.3,\"wpm\":18.2}\n"
              "{\"char\":\"?\",\"conf\":0.88,\"freq\":712.3,\"wpm\":18.2}\n"
              "{\"char\":\" \",\"conf\":0.88,\"freq\":712.3,\"wpm\":18.2}\n");
}

TEST(TextOutput, LabelsStartEachLineAndAPauseStartsANewOne)
{
    const auto label = [](double at_s) { return offset_text(at_s); };
    std::vector<Decoded> chars = sequence("CQ DE ", 1.0);
    std::vector<Decoded> later = sequence("K ", 3661.0);  // an hour later
    // Only K carries the pause, so the line breaks before it, and the new label is K's position:
    // 3661 s is +01:01:01.
    later.front().pause_before_s = 3659.0;
    chars.insert(chars.end(), later.begin(), later.end());
    // A key-up just under the pause keeps the line.
    chars.push_back({'X', 3666.0, TextOutput::kPauseNewLineS - 0.01});
    // A long word arrives all at once seconds after the previous one, with no
    // pause on the air: it stays on the line.
    chars.push_back({' ', 3666.1});
    const std::vector<Decoded> word = sequence("DL2ABC", 3671.0);
    chars.insert(chars.end(), word.begin(), word.end());
    // The space before the break is kept, and the closing line feed comes from finish because C is
    // not a space.
    EXPECT_EQ(run_output(false, label, chars), "[+00:00:01] CQ DE \n[+01:01:01] K X DL2ABC\n");
    // JSON lines stay as they are.
    EXPECT_EQ(run_output(true, label, sequence("E")),
              "{\"char\":\"E\",\"conf\":0.88,\"freq\":712.3,\"wpm\":18.2}\n");
}

// A spot line holds the operator's call and decoded text: in JSON nothing
// of it may end the string or the line.
TEST(SignalTextOutput, JsonSpotLinesAreEscaped)
{
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    SignalTextOutput text(out, true, nullptr);
    text.write_spot("DX de A\"B\\C\r\nD\x01-#:", 1798931109);
    std::rewind(out);
    char line[128] = {};
    ASSERT_NE(std::fgets(line, sizeof line, out), nullptr);
    EXPECT_STREQ(line, "{\"spot\":\"DX de A\\\"B\\\\C\\u000d\\u000aD\\u0001-#:\",\"time\":1798931109}\n");
    std::fclose(out);
}

TEST(Timestamp, LocalTimeAndOffsetFormats)
{
    // Local time depends on the process time zone, so it is pinned to UTC and reloaded with tzset
    // before any text is compared.
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(local_time_text(1798931109), "2027-01-02T23:05:09");
    EXPECT_EQ(offset_text(0.0), "+00:00:00");
    // Fractions of a second are cut off, not rounded up.
    EXPECT_EQ(offset_text(59.99), "+00:00:59");
    EXPECT_EQ(offset_text(36000.0 + 62.0), "+10:01:02");
}

TEST(LogFile, OneTimestampPerLineAndEachRunOnLinesOfItsOwn)
{
    setenv("TZ", "UTC", 1);
    tzset();
    const testenv::TempDir dir;
    const std::string path = dir.file("log.txt");
    for (std::time_t start : {std::time_t{1798931109}, std::time_t{1798931200}}) {
        LogFile log;
        ASSERT_TRUE(log.open(path));
        for (char ch : std::string("CQ \"X\""))
            log.write_char(ch, start++);
        EXPECT_EQ(log.close(), 0);
    }
    EXPECT_EQ(read_file(path),
              "[2027-01-02T23:05:09] CQ \"X\"\n[2027-01-02T23:06:40] CQ \"X\"\n");

    LogFile log;
    ASSERT_TRUE(log.open(path));
    for (char ch : std::string("A\nB"))
        log.write_char(ch, 1798931300);
    EXPECT_EQ(log.close(), 0);
    EXPECT_EQ(read_file(path).substr(58), "[2027-01-02T23:08:20] A\n[2027-01-02T23:08:20] B\n");

    // A run that ended its line itself gets no empty line after it.
    ASSERT_TRUE(log.open(path));
    log.write_char('C', 1798931400);
    log.write_char('\n', 1798931400);
    EXPECT_EQ(log.close(), 0);
    EXPECT_EQ(read_file(path).substr(58 + 48), "[2027-01-02T23:10:00] C\n");
}

TEST(LogFile, AFailedWriteIsReportedAtClose)
{
    LogFile log;
    // On Linux this device opens normally but fails writes with ENOSPC, so the error has to
    // survive until close returns it.
    ASSERT_TRUE(log.open("/dev/full"));
    for (char ch : std::string("CQ CQ "))
        log.write_char(ch, 0);
    EXPECT_EQ(log.close(), ENOSPC);
}

struct BadTarget {
    const char* target;
    const char* message;
};

class UdpTargets : public ::testing::TestWithParam<BadTarget> {};

TEST_P(UdpTargets, BadTargetsAreRefusedWithTheirMessage)
{
    char* text = nullptr;
    size_t size = 0;
    std::FILE* err = open_memstream(&text, &size);
    UdpSender sender;
    EXPECT_FALSE(sender.open(GetParam().target, err));
    EXPECT_FALSE(sender.is_open());
    std::fclose(err);
    EXPECT_EQ(std::string(text, size), GetParam().message);
    std::free(text);
}

// The ports cover both ends just outside the valid range, 0 and 65536, and a missing number.
INSTANTIATE_TEST_SUITE_P(
    Addresses, UdpTargets,
    ::testing::Values(BadTarget{"localhost", "UDP address must be host:port\n"},
                      BadTarget{"127.0.0.1:0", "Invalid UDP port\n"},
                      BadTarget{"127.0.0.1:65536", "Invalid UDP port\n"},
                      BadTarget{"127.0.0.1:", "Invalid UDP port\n"},
                      // An empty host fails in the resolver without asking a name server.
                      BadTarget{":7373", "Cannot resolve host: \n"}));

// A real socket on 127.0.0.1 receives one datagram per word.
TEST(UdpSender, SendsEachWordAndTheLastOneAtFinish)
{
    UdpReceiver receiver;
    // A host name, so the lookup path is the one exercised.
    const std::string target = "localhost:" + receiver.target().substr(receiver.target().rfind(':') + 1);
    UdpSender sender;
    std::FILE* err = std::tmpfile();
    ASSERT_TRUE(sender.open(target, err));
    std::fclose(err);
    // Leading and doubled spaces must not produce empty datagrams, and a line feed ends a word
    // just as a space does. TES has no separator after it, so it is held back until finish.
    for (char ch : std::string("  CQ\n\"DE\"  TES"))
        sender.write_char(ch);
    EXPECT_EQ(receiver.take(), (std::vector<std::string>{"CQ", "\"DE\""}));
    sender.write_char('T');
    sender.finish();
    EXPECT_EQ(receiver.take(), (std::vector<std::string>{"TEST"}));
}

}  // namespace

// A memory stream that a test can read while it is being written.
class MemoryStream {
public:
    MemoryStream() : file_(open_memstream(&text_, &size_)) {}
    // The stream is closed first because closing may still write to the buffer that is then freed.
    ~MemoryStream()
    {
        std::fclose(file_);
        std::free(text_);
    }
    std::FILE* file() { return file_; }
    // Flushing brings text_ and size_ up to date. A copy is returned because later writes may move
    // the buffer.
    std::string text()
    {
        std::fflush(file_);
        return std::string(text_, size_);
    }

private:
    // Declared before file_ so that these initializers run before open_memstream stores its
    // results here, not after.
    char* text_ = nullptr;
    size_t size_ = 0;
    std::FILE* file_;
};

// Drawn at once, then at most four times a second; the end blanks every
// character drawn.
TEST(ProgressLine, RedrawsAreLimitedAndTheEndBlanksTheLine)
{
    MemoryStream out;
    ProgressLine progress(out.file(), true);
    progress.begin(90.0);
    progress.update(0.5);
    // This call follows at once, inside the quarter-second limit, so the match below must find a
    // single drawing.
    progress.update(1.0);
    const std::string first = out.text();
    std::smatch drawn;
    ASSERT_TRUE(std::regex_match(first, drawn, std::regex("\r(00:00:00 / 00:01:30  \\d+x real time)\r")))
        << first;
    const size_t first_width = drawn[1].length();

    // Longer than a quarter of a second, so the next update is allowed to draw.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    progress.update(75.0);
    progress.end();
    const std::string rest = out.text().substr(first.size());
    // Blanks after the text cover a longer line drawn before.
    ASSERT_TRUE(std::regex_match(rest, drawn,
                                 std::regex("\r((00:01:15 / 00:01:30  \\d+x real time) *)\r\r( +)\r")))
        << rest;
    // Group 1 is the redrawn text with its padding, group 2 the text alone and group 3 the blanks
    // written by end. The speed can lose digits between drawings, which is why the padding
    // matters.
    EXPECT_GE(drawn[1].length(), first_width);
    EXPECT_GE(drawn[3].length(), drawn[2].length());
}

TEST(ProgressLine, NothingForAMinuteOrLessOrWhenNotEnabled)
{
    // Either condition alone must silence the line: exactly 60 s while enabled, and an hour while
    // disabled.
    for (const auto& [duration_s, enabled] : {std::pair{60.0, true}, std::pair{3600.0, false}}) {
        MemoryStream out;
        ProgressLine progress(out.file(), enabled);
        progress.begin(duration_s);
        progress.update(30.0);
        progress.end();
        EXPECT_EQ(out.text(), "") << duration_s;
    }
}
