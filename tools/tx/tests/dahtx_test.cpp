// Runs the real dahtx binary and checks every byte it writes.
#include "dahdit.h"
#include "process_runner.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using testenv::ProcessOptions;
using testenv::ProcessResult;
using testenv::TempDir;
using testenv::read_file;
using testenv::run_process;

namespace {

const std::string DAHTX = DAHTX_PATH;
// Eight dots of 60 ms at 44100 Hz, 2646 samples each, make 21168. The report goes to standard
// error once encoding succeeds, so failures after that point have this line in front of their own
// message.
const std::string REPORT_E = "Encoded: 21168 samples (0.48 s) at 20 WPM, 800 Hz\n";

// Puts the program path in front of the arguments as argv[0]. Without stdin_data the child is
// given empty input, so a run that falls back to standard input finds no text.
ProcessResult run_dahtx(std::vector<std::string> args, const std::string& stdin_data = "")
{
    args.insert(args.begin(), DAHTX);
    ProcessOptions options;
    options.stdin_data = stdin_data;
    return run_process(args, options);
}

// Reads a little-endian value from its highest byte down: 44 AC 00 00 in hex gives 0xAC44, which
// is 44100. The cast to unsigned char keeps bytes above 0x7F from being sign-extended into the
// upper bits.
uint32_t u32_at(const std::string& b, size_t offset)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(b[offset + static_cast<size_t>(i)]);
    return v;
}

uint16_t u16_at(const std::string& b, size_t offset)
{
    return static_cast<uint16_t>(static_cast<unsigned char>(b[offset]) |
                                 (static_cast<unsigned char>(b[offset + 1]) << 8));
}

// Computes the expected samples by calling the encoder in this process, so the tests compare the
// program with the library and not with stored audio. A failed encoding gives an empty vector,
// which cannot equal a file that holds samples.
std::vector<float> library_samples(const std::string& text, const dahdit_tx_config_t& config)
{
    float* samples = nullptr;
    int count = 0;
    if (dahdit_encode(text.c_str(), &config, &samples, &count) != 0)
        return {};
    // Copied out first, because the library's buffer is gone after dahdit_free.
    std::vector<float> out(samples, samples + count);
    dahdit_free(samples);
    return out;
}

// Skips the 46 header bytes: 12 for RIFF and WAVE, 8 + 18 for the fmt chunk and 8 for the data
// chunk's own header. The input must be at least that long, since the subtraction is unsigned and
// would wrap.
std::vector<float> samples_of(const std::string& wav)
{
    std::vector<float> out((wav.size() - 46) / 4);
    std::memcpy(out.data(), wav.data() + 46, out.size() * 4);
    return out;
}

TEST(DahtxWav, EWithDefaultsHasTheDocumentedHeader)
{
    const ProcessResult r = run_dahtx({"--text", "E"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err, REPORT_E);
    const std::string& wav = r.out;
    // 46 header bytes plus 21168 samples of 4 bytes, which is 84672. The RIFF size checked below
    // is 8 less than the file, as it leaves out the tag and the size field itself.
    ASSERT_EQ(wav.size(), 84718u);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(u32_at(wav, 4), 84710u);
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(u32_at(wav, 16), 18u);
    // Format 3 is IEEE float. Then come one channel, the rate, the byte rate (44100 * 4 = 176400),
    // 4 bytes per frame, 32 bits per sample and an empty format extension.
    EXPECT_EQ(u16_at(wav, 20), 3);
    EXPECT_EQ(u16_at(wav, 22), 1);
    EXPECT_EQ(u32_at(wav, 24), 44100u);
    EXPECT_EQ(u32_at(wav, 28), 176400u);
    EXPECT_EQ(u16_at(wav, 32), 4);
    EXPECT_EQ(u16_at(wav, 34), 32);
    EXPECT_EQ(u16_at(wav, 36), 0);
    EXPECT_EQ(wav.substr(38, 4), "data");
    EXPECT_EQ(u32_at(wav, 42), 84672u);
    EXPECT_EQ(samples_of(wav), library_samples("E", dahdit_tx_default_config()));
}

TEST(DahtxWav, FractionalRateIsTruncatedInTheHeaderOnly)
{
    const ProcessResult r = run_dahtx({"--text", "E", "--rate", "22050.7"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(u32_at(r.out, 24), 22050u);
    // Four times the truncated rate; 22050.7 * 4 would have given 88202. The samples are still
    // computed at 22050.7 Hz, which the last comparison confirms.
    EXPECT_EQ(u32_at(r.out, 28), 88200u);
    dahdit_tx_config_t config = dahdit_tx_default_config();
    config.sample_rate = 22050.7f;
    EXPECT_EQ(samples_of(r.out), library_samples("E", config));
}

TEST(DahtxWav, OutputFileHoldsTheSameBytesAsStandardOutput)
{
    TempDir dir;
    const std::string path = dir.file("e.wav");
    const ProcessResult to_file = run_dahtx({"--text", "E", "--output", path});
    ASSERT_EQ(to_file.exit_status, 0) << to_file.err;
    EXPECT_EQ(to_file.out, "");
    EXPECT_EQ(to_file.err, REPORT_E);
    EXPECT_EQ(read_file(path), run_dahtx({"--text", "E"}).out);
}

// Where the text comes from, and how the settings reach the encoder.
struct InputCase {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    std::vector<std::string> args;
    std::string stdin_data;
    std::string encoded_text;  // what the library must have been given
    // The full settings the run should end up with, not just the ones given in args.
    dahdit_tx_config_t config;
    const char* report;  // nullptr: not checked here
};

// The braces fill the struct by position, so the arguments must keep the order of its fields.
dahdit_tx_config_t tx(float rate, float freq, float amp, int wpm, float rise)
{
    return dahdit_tx_config_t{rate, freq, amp, wpm, rise};
}

// Written out instead of taken from the library, so a change to a default in the options shows up
// as a failing case.
const dahdit_tx_config_t DEFAULTS = tx(44100, 800, 0.8f, 20, 5);

class DahtxInput : public ::testing::TestWithParam<InputCase> {};

// Floats are compared exactly: the file should carry the encoder's samples bit for bit, with no
// rescaling or rounding on the way.
TEST_P(DahtxInput, EncodesWhatTheUserMeant)
{
    const InputCase& c = GetParam();
    const ProcessResult r = run_dahtx(c.args, c.stdin_data);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    if (c.report != nullptr) {
        EXPECT_EQ(r.err, c.report);
    }
    // Guards samples_of, which needs a complete header.
    ASSERT_GE(r.out.size(), 46u);
    EXPECT_EQ(samples_of(r.out), library_samples(c.encoded_text, c.config));
}

// The long line is 70001 bytes, more than the 65536 that read_text takes at once, so it shows that
// pieces are joined. At 0 WPM a dot is one sample, which keeps that case small: 4 * 70000 + 4 =
// 280004. In every_value, "30x" counts as 30, and 600.7 Hz reaches the encoder unrounded although
// the report shows 601. The NUL case passes its length, 11, because a plain literal would end at
// the NUL.
INSTANTIATE_TEST_SUITE_P(
    Cases, DahtxInput,
    ::testing::Values(
        InputCase{"stdin_trailing_breaks_trimmed", {}, "CQ\r\n\r\n", "CQ", DEFAULTS, nullptr},
        InputCase{"stdin_middle_break_kept", {}, "CQ\nDE\n", "CQ\nDE", DEFAULTS, nullptr},
        InputCase{"empty_text_reads_stdin", {"--text", ""}, "E\n", "E", DEFAULTS, REPORT_E.c_str()},
        InputCase{"given_text_untrimmed", {"--text", "E\n"}, "", "E\n", DEFAULTS, nullptr},
        InputCase{"long_line_in_pieces", {"--wpm", "0"}, std::string(70000, 'E') + "\n", std::string(70000, 'E'),
                  tx(44100, 800, 0.8f, 0, 5), "Encoded: 280004 samples (6.35 s) at 0 WPM, 800 Hz\n"},
        InputCase{"every_value",
                  {"--text", "PARIS", "--wpm", "30x", "--freq", "600.7", "--amp", "0.5", "--rise", "2", "--rate", "8000"},
                  "", "PARIS", tx(8000, 600.7f, 0.5f, 30, 2), "Encoded: 16000 samples (2.00 s) at 30 WPM, 601 Hz\n"},
        InputCase{"later_value_wins", {"--wpm", "10", "--text", "E", "--wpm", "25"}, "", "E", tx(44100, 800, 0.8f, 25, 5),
                  nullptr},
        InputCase{"value_without_number", {"--text", "E", "--freq", "abc"}, "", "E", tx(44100, 0, 0.8f, 20, 5),
                  "Encoded: 21168 samples (0.48 s) at 20 WPM, 0 Hz\n"},
        InputCase{"zero_wpm", {"--text", "E", "--wpm", "0"}, "", "E", tx(44100, 800, 0.8f, 0, 5),
                  "Encoded: 8 samples (0.00 s) at 0 WPM, 800 Hz\n"},
        // A NUL is an unknown character like '#', and its line goes on.
        InputCase{"nul_on_stdin", {}, std::string("CQ\0XX\nDE K\n", 11), "CQ#XX\nDE K", DEFAULTS, nullptr}),
    [](const ::testing::TestParamInfo<InputCase>& info) { return std::string(info.param.name); });

// Every failure: the exact message, status 1, nothing on standard output.
struct ErrorCase {
    const char* name;
    std::vector<std::string> args;
    std::string stdin_data;
    // All of standard error, including the encoding report when the failure comes after it.
    std::string message;
};

class DahtxErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(DahtxErrors, ReportsAndFails)
{
    const ErrorCase& c = GetParam();
    const ProcessResult r = run_dahtx(c.args, c.stdin_data);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(r.out, "");
}

// The cases cover argument parsing, missing input, length limits, value ranges and output. At 1
// WPM and 1000000 Hz a dot is 1200000 samples, and n letters E take 4n + 4 dots. So 300 letters
// give 1204 dots, or 1444800000 samples, which fit an int but need about 5.8 GB; 500 letters give
// 2404800000, beyond an int. A rate of 1073741824 times 4 bytes is exactly 2^32, which would wrap
// a 32-bit byte rate to 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, DahtxErrors,
    ::testing::Values(
        ErrorCase{"unknown_option", {"--bogus", "--text", "E"}, "", "Unknown option: --bogus\n"},
        ErrorCase{"bare_argument", {"E"}, "", "Unknown option: E\n"},
        ErrorCase{"value_option_last", {"--text"}, "E", "Unknown option: --text\n"},
        ErrorCase{"value_option_last_after_others", {"--text", "E", "--rate"}, "", "Unknown option: --rate\n"},
        ErrorCase{"unknown_before_help", {"-x", "--help"}, "", "Unknown option: -x\n"},
        ErrorCase{"empty_stdin", {}, "", "No text to encode\n"},
        ErrorCase{"only_line_breaks", {"--text", ""}, "\r\n\n\r", "No text to encode\n"},
        // 2.4e9 samples: more than an int can count, refused before rendering.
        ErrorCase{"encoding_failed", {"--text", std::string(500, 'E'), "--wpm", "1", "--rate", "1000000"}, "",
                  "Encoding failed\n"},
        // 1.4e9 samples fit the encoder but not a WAV's 4 GiB.
        ErrorCase{"too_long_for_a_wav", {"--text", std::string(300, 'E'), "--wpm", "1", "--rate", "1000000"}, "",
                  "Too long for a WAV file: 1444800000 samples (over 4 GiB)\n"},
        // Values no WAV or tone can carry: a 0 Hz header, a wrapped byte rate,
        // NaN samples, a tone folded back from above half the rate.
        ErrorCase{"rate_zero", {"--text", "E", "--rate", "0"}, "", "--rate 0 is outside 1000 to 1000000 Hz\n"},
        ErrorCase{"rate_negative", {"--text", "E", "--rate", "-8000"}, "",
                  "--rate -8000 is outside 1000 to 1000000 Hz\n"},
        ErrorCase{"rate_nan", {"--text", "E", "--rate", "nan"}, "", "--rate nan is outside 1000 to 1000000 Hz\n"},
        ErrorCase{"rate_below_one", {"--text", "E", "--rate", "0.5"}, "", "--rate 0.5 is outside 1000 to 1000000 Hz\n"},
        ErrorCase{"rate_wrapping_the_byte_rate", {"--text", "E", "--rate", "1073741824"}, "",
                  "--rate 1.07374e+09 is outside 1000 to 1000000 Hz\n"},
        ErrorCase{"freq_nan", {"--text", "E", "--freq", "nan"}, "", "--freq nan is outside 0 to 22050 Hz (half the rate)\n"},
        ErrorCase{"freq_infinite", {"--text", "E", "--freq", "inf"}, "",
                  "--freq inf is outside 0 to 22050 Hz (half the rate)\n"},
        ErrorCase{"freq_above_half_the_rate", {"--text", "E", "--rate", "8000", "--freq", "4001"}, "",
                  "--freq 4001 is outside 0 to 4000 Hz (half the rate)\n"},
        ErrorCase{"amp_nan", {"--text", "E", "--amp", "nan"}, "", "--amp nan is outside 0.0 to 1.0\n"},
        ErrorCase{"amp_infinite", {"--text", "E", "--amp", "-inf"}, "", "--amp -inf is outside 0.0 to 1.0\n"},
        ErrorCase{"amp_above_one", {"--text", "E", "--amp", "1.5"}, "", "--amp 1.5 is outside 0.0 to 1.0\n"},
        ErrorCase{"cannot_open", {"--text", "E", "--output", "/nonexistent-dir/e.wav"}, "",
                  REPORT_E + "Cannot open /nonexistent-dir/e.wav\n"},
        ErrorCase{"device_full", {"--text", "E", "--output", "/dev/full"}, "", REPORT_E + "Cannot write /dev/full\n"}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

// A full device must not delete the device node (the program runs as root in CI).
TEST(DahtxWriteFailure, DeviceSurvives)
{
    // The result is ignored, as the device_full case already checks it; only the device node
    // matters here.
    run_dahtx({"--text", "E", "--output", "/dev/full"});
    struct stat st{};
    ASSERT_EQ(stat("/dev/full", &st), 0);
    // Still a character device, so it was not replaced by a regular file either.
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST(DahtxWriteFailure, StandardOutputOnAFullDevice)
{
    ProcessOptions options;
    // Sends the child's standard output to a device on which writes fail for lack of space. With
    // no --output, this takes the branch of write_output for an empty path.
    options.stdout_path = "/dev/full";
    const ProcessResult r = run_process({DAHTX, "--text", "E"}, options);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, REPORT_E + "Cannot write to standard output\n");
}

// A file cut short by the file-size limit is not left looking complete.
TEST(DahtxWriteFailure, TruncatedFileIsRemoved)
{
    TempDir dir;
    const std::string path = dir.file("e.wav");
    ProcessOptions options;
    // Far below the 84718 bytes this file needs, so the write fails partway through.
    options.max_file_bytes = 1000;
    const ProcessResult r = run_process({DAHTX, "--text", "E", "--output", path}, options);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, REPORT_E + "Cannot write " + path + " (incomplete file removed)\n");
    struct stat st{};
    // stat must fail, which shows that the file is gone.
    EXPECT_NE(stat(path.c_str(), &st), 0);
}

// An output too long for a WAV is refused before the file is opened, so an
// existing file keeps its contents.
TEST(DahtxWriteFailure, OverlongOutputLeavesAnExistingFileAlone)
{
    TempDir dir;
    const std::string path = dir.file("old.wav");
    testenv::write_file(path, "an earlier recording");
    const ProcessResult r =
        run_dahtx({"--text", std::string(300, 'E'), "--wpm", "1", "--rate", "1000000", "--output", path});
    EXPECT_EQ(r.exit_status, 1);
    // The message stands alone, without the "Encoded:" line, so the refusal came before any
    // samples were rendered.
    EXPECT_EQ(r.err, "Too long for a WAV file: 1444800000 samples (over 4 GiB)\n");
    EXPECT_EQ(read_file(path), "an earlier recording");
}

// No server to reach: PortAudio finds no output device, which must fail loudly.
TEST(DahtxPlayFailure, NoAudioServerIsAnError)
{
    TempDir dir;
    const std::string asound = dir.file("asound.conf");
    {
        // The ALSA default is the pulse plugin only, as on the test machines.
        std::FILE* f = std::fopen(asound.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("pcm.!default { type pulse }\nctl.!default { type pulse }\n", f);
        // Closing flushes the text, so the configuration is on disk before the child starts.
        std::fclose(f);
    }
    ProcessOptions options;
    // Points the child at a socket and a client configuration inside the temporary directory that
    // the test never creates, so a sound server running on the machine is not used. The last entry
    // keeps the JACK library from starting a server of its own.
    options.env = {{"PULSE_SERVER", "unix:" + dir.file("no-server")},
                   {"PULSE_CLIENTCONFIG", dir.file("no-client.conf")},
                   {"ALSA_CONFIG_PATH", asound},
                   {"JACK_NO_START_SERVER", "1"}};
    const ProcessResult r = run_process({DAHTX, "--text", "E", "--play"}, options);
    EXPECT_EQ(r.exit_status, 1);
    // rfind with position 0 matches only at the start, so this means "begins with". Audio
    // libraries may print lines of their own in between, so the failure message is searched for
    // and not compared as a whole.
    EXPECT_EQ(r.err.rfind(REPORT_E, 0), 0u) << r.err;
    EXPECT_NE(r.err.find("\nPlayback failed: "), std::string::npos) << r.err;
    EXPECT_EQ(r.err.back(), '\n');
}

// A full copy of what print_usage writes, so a change to the usage text or the version must be
// made here too.
const std::string HELP_TEXT = std::string("dahtx v0.1.0 — Morse code encoder\n\n") +
                              "Usage: ./bin/dahtx [OPTIONS]\n\n"
                              "  --text <text>     Text to encode (default: read from stdin)\n"
                              "  --output <file>   Write WAV file (default: stdout)\n"
                              "  --play            Play through PortAudio default output device\n\n"
                              "  --freq <hz>       Tone frequency, 0 to half the rate (default: 800)\n"
                              "  --wpm <n>         Speed in WPM (default: 20)\n"
                              "  --amp <n>         Amplitude 0.0–1.0 (default: 0.8)\n"
                              "  --rise <ms>       Click-shaping rise time ms (default: 5)\n"
                              "  --rate <hz>       Output sample rate, 1000–1000000 (default: 44100)\n\n"
                              "  --version         Print version\n"
                              "  --help            This help\n\n"
                              "Examples:\n"
                              "  echo 'CQ CQ DE W1AW' | dahtx > cq.wav\n"
                              "  dahtx --text 'SOS' --play\n"
                              "  dahtx --text 'HELLO' --wpm 30 --freq 600 --output hello.wav\n";

struct InfoCase {
    const char* name;
    std::vector<std::string> args;
    // The whole of standard output.
    std::string expected;
};

class DahtxInfo : public ::testing::TestWithParam<InfoCase> {};

// Help and version end the run the moment they are met, before any input is read.
TEST_P(DahtxInfo, PrintsToStandardOutput)
{
    const InfoCase& c = GetParam();
    // The usage line names the program as it was invoked.
    std::vector<std::string> argv = {"./bin/dahtx"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ProcessOptions options;
    // Names the file to run separately, so argv[0] can be a fixed string that does not depend on
    // where the binary was built.
    options.executable = DAHTX;
    const ProcessResult r = run_process(argv, options);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, c.expected);
    EXPECT_EQ(r.err, "");
}

// Arguments count from left to right: --help before --bogus succeeds, while in DahtxErrors -x
// before --help fails. Of --version and --help, the first one given wins.
INSTANTIATE_TEST_SUITE_P(
    Cases, DahtxInfo,
    ::testing::Values(InfoCase{"help", {"--help"}, HELP_TEXT}, InfoCase{"short_help", {"-h"}, HELP_TEXT},
                      InfoCase{"help_before_bad_option", {"--help", "--bogus"}, HELP_TEXT},
                      InfoCase{"help_after_options", {"--text", "E", "--help"}, HELP_TEXT},
                      InfoCase{"version", {"--version"}, "dahtx 0.1.0 (dahdit 0.1.0-ALPHA)\n"},
                      InfoCase{"version_before_help", {"--version", "--help"}, "dahtx 0.1.0 (dahdit 0.1.0-ALPHA)\n"}),
    [](const ::testing::TestParamInfo<InfoCase>& info) { return std::string(info.param.name); });

}  // namespace
