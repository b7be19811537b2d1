// The real dahrx program run as a process: command line, usage text, WAV
// messages and exit statuses, raw input and, with audio from dahtx, what it
// decodes to standard output, the log file and UDP datagrams.
#include "rx_test_env.h"
#include "udp_receiver.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <regex>
#include <sstream>

// Starts the real dahrx with chosen arguments and input and checks exit status, standard output
// and standard error, in many places byte for byte. main stores the two program paths here before
// the tests run. The first part needs dahrx alone: usage text, option order, WAV headers built in
// memory with one fault each, and raw input. The second part has dahtx produce Morse audio, stores
// it in different encodings or pipes it in, and compares the decoded text on standard output, in
// the log file and in UDP datagrams. Parameterized tests take their cases from tables, so a new
// case is a new table entry.
std::string g_dahrx;
std::string g_dahtx;

namespace {

// Adds the program path in front of the arguments. Tests that pass a path or options of their own
// may also call run_process directly, which does the same job.
ProcessResult dahrx(std::vector<std::string> args, ProcessOptions options = {})
{
    args.insert(args.begin(), g_dahrx);
    return run_process(args, options);
}

// The expected help as one string, with two parts filled in: the program path as it was started
// and the library version. A change to the program's help, even in spacing, has to be made here as
// well.
std::string usage_text(const std::string& program, const std::string& library)
{
    return "dahrx v0.1.0 — Morse code decoder\n\n"
           "Usage: " + program + " [OPTIONS]\n\n"
           "  --file <wav>      Decode WAV file\n"
           "  --stdin           Decode raw f32le 8kHz mono from stdin\n"
           "  --device <name>   Use named PortAudio input device\n"
           "  --list-devices    List audio input devices and exit\n\n"
           "  --freq <hz>       Lock tone frequency (default: auto, the tone is searched for\n"
           "                    between --freq-min and --freq-max; 800 Hz with --no-afc)\n"
           "  --wpm <n>         WPM hint (default: auto)\n"
           "  --wpm-max <n>     Maximum expected WPM; filters sub-dit noise (default: auto)\n"
           "  --squelch <n>     Squelch 0.0–1.0 (default: auto)\n"
           "  --no-afc          Disable automatic frequency control\n\n"
           "  --timestamps      Time-stamp plain-text lines; a pause of 3 s starts a line\n"
           "  --elements        Print element stream to stderr\n"
           "  --json            JSON output per character\n"
           "  --status          Print freq/WPM/SNR status to stderr\n"
           "  --log <file>      Append decoded text with timestamps to file\n"
           "  --udp <host:port> Send decoded words as UDP datagrams\n\n"
           "  --version         Print version\n"
           "  --help            This help\n\n"
           "Stdin shortcut: pipe raw f32le 8kHz audio to dahrx.\n"
           "  arecord -f F32_LE -r 8000 -c 1 | dahrx\n"
           "  sox input.wav -t raw -e float -b 32 -r 8000 -c 1 - | dahrx --stdin\n\n"
           "Daemon usage:\n"
           "  dahrx --device \"USB Audio\" --log /var/log/cw.log --status\n"
           "  dahrx --stdin --udp 127.0.0.1:7373 --json\n"
           "  A lost audio input (server gone, device unplugged) ends dahrx with status 1;\n"
           "  let the service manager restart it.\n\n"
           "More decoder options:\n"
           "  --freq-min <hz>   Lowest tone the search looks at (default: 200)\n"
           "  --freq-max <hz>   Highest tone the search looks at (default: 2000)\n"
           "  --fading-envelope Keep marks keyed through fast fading (flutter)\n"
           "  --matched-bandwidth Narrow the detector to the learned speed (weak signals)\n"
           "  --hard            Key-down decisions: text at once, copies far less (default: soft;\n"
           "                    --all always reads with soft decisions)\n"
           "  --soft            Soft decisions, the default: weaker signals copied, text 20 dits later\n"
           "  --provisional     With --json and soft decisions: key-down text at once, in records of its own\n\n"
           "Multi-signal mode:\n"
           "  --all             Decode every CW signal in the passband, one line per signal;\n"
           "                    --freq-min and --freq-max set its range (default: 200-3000);\n"
           "                    WAV files and devices from 4000 to 384000 Hz\n"
           "  --all-signals <n> Signals followed at once with --all (default: one per 40 Hz searched, at least 32)\n"
           "  --dial <khz>      Dial frequency in kHz: print spots of the callsigns heard\n"
           "  --pitch <hz>      CW-mode receiver pitch in Hz (default: upper sideband, 0)\n"
           "  --call <call>     Own call in spot lines: letters, digits, / and - (default: SKIMMER)\n"
           "  --spots-port <n>  Serve spots on TCP port n as a cluster node: login with a call,\n"
           "                    sh/dx [n] for the latest, bye to leave\n"
           "  --spots-bind <a>  Address the spot server listens on (default: 127.0.0.1;\n"
           "                    0.0.0.0 or :: serves other machines too)\n"
           "  --start-time <t>  UTC time of a file's first sample, 2027-01-04T10:30:00Z\n"
           "                    (default: when the run starts); spot times follow the audio\n"
           "  --iq              Input is complex baseband centred on --dial (an SDR's I/Q):\n"
           "                    a stereo WAV file of I and Q, or raw pairs on stdin;\n"
           "                    the whole slice is searched, both sides of the centre\n"
           "  --iq-format <f>   Raw I/Q pairs on stdin: f32 or s16 (default: f32)\n"
           "  --rate <hz>       Sample rate of raw stdin with --all (default: 8000;\n"
           "                    needed with --iq)\n\n"
           "Library: dahdit " + library + "\n";
}

// Reads the library version from the program itself, so the tests need no update when the library
// changes. On a failed match it records the failure and returns an empty string, which the version
// test also rejects.
std::string library_version()
{
    const ProcessResult r = dahrx({"--version"});
    std::smatch m;
    EXPECT_TRUE(std::regex_match(r.out, m, std::regex("dahrx 0\\.1\\.0 \\(dahdit ([^)\n]+)\\)\n")))
        << r.out;
    // The match holds iterators into r.out, so the text is copied out before r goes away. After a
    // failed match there are no groups, hence the size check.
    return m.size() > 1 ? m[1].str() : "";
}

TEST(CommandLine, HelpPrintsTheUsageTextByteForByte)
{
    const ProcessResult r = dahrx({"--help"});
    EXPECT_EQ(r.exit_status, 0);
    // The usage line repeats the path the program was started with, so g_dahrx is what must appear
    // in it.
    EXPECT_EQ(r.out, usage_text(g_dahrx, library_version()));
    EXPECT_EQ(r.err, "");
}

TEST(CommandLine, VersionNamesProgramAndLibrary)
{
    // The bad option after --version must go unnoticed, because --version ends the run as soon as
    // it is reached.
    const ProcessResult r = dahrx({"--version", "--bogus"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_FALSE(library_version().empty());
    EXPECT_EQ(r.err, "");
}

struct OrderCase {
    std::vector<std::string> args;
    int status;
    // When set, standard output has to begin with the version line; the full text is compared in
    // the help test. When not set, standard output must be empty.
    bool usage;           // standard output holds the usage text
    std::string err;      // exact standard error
};

class OptionOrder : public ::testing::TestWithParam<OrderCase> {};

// Options act left to right: --help, -h and --version at once, a bad
// argument at once, a value option swallowing the next word.
TEST_P(OptionOrder, FirstDecidingArgumentWins)
{
    const OrderCase& c = GetParam();
    ProcessOptions no_input;
    // A pipe on standard input selects raw mode by itself, as the RawInput test shows, so these
    // runs go without one and the arguments alone decide.
    no_input.stdin_pipe = false;
    const ProcessResult r = dahrx(c.args, no_input);
    EXPECT_EQ(r.exit_status, c.status);
    if (c.usage)
        EXPECT_EQ(r.out.rfind("dahrx v0.1.0", 0), 0u) << r.out;
    else
        EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
}

// Pairs of arguments show which one wins: "--bogus --help" fails, "-h --bogus" prints help. A
// value option at the end of the line has no word to take and is reported as unknown. In the range
// cases the limit that is not given keeps its default, so 2500 is compared with 2000 and -5 with
// 200; equal limits are refused too.
INSTANTIATE_TEST_SUITE_P(
    Arguments, OptionOrder,
    ::testing::Values(
        OrderCase{{"--json", "--wpm", "25", "--help"}, 0, true, ""},
        OrderCase{{"-h", "--bogus"}, 0, true, ""},
        OrderCase{{"--bogus", "--help"}, 1, false, "Unknown option: --bogus\n"},
        OrderCase{{"--freq"}, 1, false, "Unknown option: --freq\n"},
        OrderCase{{"--json", "--udp"}, 1, false, "Unknown option: --udp\n"},
        OrderCase{{"recording.wav"}, 1, false, "Unknown option: recording.wav\n"},
        OrderCase{{"-json"}, 1, false, "Unknown option: -json\n"},
        // The value is taken whatever it looks like.
        OrderCase{{"--file", "--help"}, 0, false, "Cannot open --help\n"},
        OrderCase{{"--udp", "localhost"}, 1, false, "UDP address must be host:port\n"},
        OrderCase{{"--udp", "127.0.0.1:65536"}, 1, false, "Invalid UDP port\n"},
        OrderCase{{"--udp", "127.0.0.1:0", "--bogus"}, 1, false, "Unknown option: --bogus\n"},
        OrderCase{{"--log", "/nonexistent-dir/cw.log"}, 1, false,
                  "/nonexistent-dir/cw.log: No such file or directory\n"},
        // The tone search range must hold at least one tone.
        OrderCase{{"--freq-min", "2500"}, 1, false,
                  "Tone search range 2500–2000 Hz: --freq-min must be positive and below --freq-max\n"},
        OrderCase{{"--freq-min", "900", "--freq-max", "900"}, 1, false,
                  "Tone search range 900–900 Hz: --freq-min must be positive and below --freq-max\n"},
        OrderCase{{"--freq-max", "-5"}, 1, false,
                  "Tone search range 200–-5 Hz: --freq-min must be positive and below --freq-max\n"}));

struct WavCase {
    // Serves as the test's name and as the name of its file, so it must be unique and hold just
    // letters, digits and underscores, as GoogleTest demands of test names.
    const char* name;
    std::string bytes;
    std::string err;  // exact standard error
};

// A layout with the given number of silent 16-bit samples. The cases start from it and change one
// field or a few, so the message can be traced to that change.
WavLayout pcm16(size_t samples)
{
    WavLayout layout;
    layout.data = s16_bytes(std::vector<int16_t>(samples, 0));
    return layout;
}

// Builds the table of WAV files and the exact messages they must cause. GoogleTest calls this
// while it registers the tests, inside InitGoogleTest and so before main has stored the program
// paths; nothing in here may depend on them.
std::vector<WavCase> wav_cases()
{
    std::vector<WavCase> cases;
    const auto add = [&](const char* name, const std::string& bytes, const std::string& err) {
        cases.push_back({name, bytes, err});
    };
    // 8000 samples at 8000 Hz make the 1.0 s in the message.
    WavLayout layout = pcm16(8000);
    add("one_second", make_wav(layout), "WAV: 8000 Hz, 1 ch, 16-bit, 1.0s\n");
    // The RIFF header takes 12 bytes and the format chunk 8 + 16, together 36; 35 bytes end one
    // short of that.
    add("short_header", make_wav(layout).substr(0, 35), "Invalid WAV header\n");
    std::string rifx = make_wav(layout);
    // Changes "RIFF" to "RIFX", which differs in its last letter alone.
    rifx[3] = 'X';
    add("not_riff", rifx, "Not a WAV file\n");
    std::string wave = make_wav(layout);
    // Offset 8 holds the form type, where "WAVE" is expected.
    wave.replace(8, 4, "AVI ");
    add("not_wave", wave, "Not a WAV file\n");
    // The first 36 bytes end just after the format chunk, so a LIST chunk takes the place of the
    // data chunk.
    add("no_data_chunk", make_wav(layout).substr(0, 36) + chunk("LIST", "abcd"), "No data chunk\n");

    layout = pcm16(10);
    // The chunk announces almost 2 GiB but holds nothing. The data chunk that follows lies inside
    // the announced size, so it must not be found.
    layout.chunks_before_data = chunk("LIST", "", 0x7FFFFFF0);
    add("chunk_past_end", make_wav(layout), "No data chunk\n");
    std::string long_format = make_wav(pcm16(10));
    // Offset 16 is the size field of the format chunk. Added to the 20 bytes before its contents
    // in 32-bit arithmetic, this size would wrap round to 4 and point back into the header.
    set_le32(long_format, 16, 0xFFFFFFF0);
    add("format_past_end", long_format, "No data chunk\n");

    layout = pcm16(0);
    layout.bits = 24;
    // 24000 bytes at 3 bytes per sample are 8000 samples. The header is sound, so its summary line
    // is printed before the format is refused.
    layout.data.assign(24000, 0);
    add("pcm24", make_wav(layout), "WAV: 8000 Hz, 1 ch, 24-bit, 1.0s\nUnsupported WAV format 1/24-bit\n");
    // Extensible chunks: a subformat other than PCM and float is named; a
    // chunk too short for the subformat is no header.
    layout = pcm16(8000);
    layout.tag = 65534;
    // The outer tag only says "extensible"; the real format is the subformat, here number 6, and
    // the message has to name it.
    layout.extension = extensible_extension(6, 8);
    add("extensible_alaw", make_wav(layout),
        "WAV: 8000 Hz, 1 ch, 16-bit, 1.0s\nUnsupported WAV format 65534, subformat "
        "00000006-0000-0010-8000-00aa00389b71\n");
    // The subformat starts with 1 as PCM does, but the last byte of its identifier differs, 72 in
    // place of 71. The number alone must not be taken as proof of PCM.
    layout.extension = extensible_extension(1, 16, true);
    add("extensible_foreign_guid", make_wav(layout),
        "WAV: 8000 Hz, 1 ch, 16-bit, 1.0s\nUnsupported WAV format 65534, subformat "
        "00000001-0000-0010-8000-00aa00389b72\n");
    layout.extension.clear();
    // Without the extension the chunk has 18 bytes, too few to hold a subformat.
    layout.format_bytes = 18;
    add("extensible_short", make_wav(layout), "Invalid WAV header: extensible format chunk of 18 bytes\n");
    layout = pcm16(0);
    layout.tag = 65534;
    layout.bits = 24;
    // The message speaks of format 1, not 65534: the subformat is resolved first and then judged
    // like a plain format tag.
    layout.extension = extensible_extension(1, 24);
    layout.data.assign(24000, 0);
    add("extensible_pcm24", make_wav(layout), "WAV: 8000 Hz, 1 ch, 24-bit, 1.0s\nUnsupported WAV format 1/24-bit\n");
    layout = pcm16(8000);
    layout.tag = 3;
    layout.bits = 64;
    // 64000 bytes at 8 bytes per sample are again 8000 samples, so the duration stays 1.0 s and
    // the sample width is what gets refused.
    layout.data.assign(64000, 0);
    add("float64", make_wav(layout), "WAV: 8000 Hz, 1 ch, 64-bit, 1.0s\nUnsupported WAV format 3/64-bit\n");

    // Fields the reader would otherwise divide by, or that make no sense.
    layout = pcm16(100);
    // Refused before the summary line, whose duration could not be worked out without channels.
    layout.channels = 0;
    add("zero_channels", make_wav(layout), "Invalid WAV header: 0 channels\n");
    layout = pcm16(100);
    layout.rate_hz = 0;
    add("zero_rate", make_wav(layout), "Unsupported WAV sample rate 0 Hz\n");
    layout = pcm16(100);
    // Fits an unsigned 32-bit field but not a signed one, so the message also shows that the rate
    // is printed without turning negative.
    layout.rate_hz = 4000000000u;
    add("absurd_rate", make_wav(layout), "Unsupported WAV sample rate 4000000000 Hz\n");
    layout = pcm16(8000);
    // A wrong byte rate is not fatal. 8000 Hz * 1 channel * 2 bytes gives 16000, and the duration
    // of 1.0 s is worked out with that value.
    layout.byte_rate = 0;
    add("zero_byte_rate", make_wav(layout),
        "WAV byte rate 0 does not match the format; using 16000\n"
        "WAV: 8000 Hz, 1 ch, 16-bit, 1.0s\n");
    layout = pcm16(8000);
    // The largest value the field can hold gets the same treatment as 0: it is reported and
    // replaced.
    layout.byte_rate = 0xFFFFFFFF;
    add("absurd_byte_rate", make_wav(layout),
        "WAV byte rate 4294967295 does not match the format; using 16000\n"
        "WAV: 8000 Hz, 1 ch, 16-bit, 1.0s\n");
    std::string junk_first = make_wav(pcm16(10));
    // Offset 12 is the name of the first chunk. The format chunk has to come first; it is not
    // looked for further on.
    junk_first.replace(12, 4, "JUNK");
    add("junk_first", junk_first, "Invalid WAV header: no format chunk at the start\n");
    layout = pcm16(10);
    layout.format_bytes = 14;
    add("short_format", make_wav(layout).substr(0, 36) + chunk("data", "ab"),
        "Invalid WAV header: format chunk of 14 bytes\n");

    // Data that ends before its announced size: the duration states what is
    // there, and the shortfall is reported.
    layout = pcm16(4000);
    // 4000 samples are 8000 bytes, half of the announced 16000. At 16000 bytes per second that
    // makes the 0.5 s in the message.
    layout.data_size = 16000;
    add("data_past_end", make_wav(layout),
        "WAV: 8000 Hz, 1 ch, 16-bit, 0.5s\nWAV data truncated: 8000 of 16000 bytes present\n");
    layout = pcm16(4000);
    layout.channels = 2;
    layout.data_size = 16000;
    // The extra byte leaves 8001 bytes, one past a whole 4-byte frame. At 32000 bytes per second
    // this is 0.25003 s, printed as 0.3.
    add("truncated_in_frame", make_wav(layout) + "x",
        "WAV: 8000 Hz, 2 ch, 16-bit, 0.3s\nWAV data truncated: 8001 of 16000 bytes present\n");
    layout = pcm16(4000);
    // Here the announced size matches the data, so nothing is truncated; the one byte left after
    // 4000 whole frames is reported instead.
    layout.data.push_back(7);
    add("odd_data_size", make_wav(layout),
        "WAV: 8000 Hz, 1 ch, 16-bit, 0.5s\nWAV data ends inside a frame: last 1 bytes ignored\n");
    return cases;
}

class WavMessages : public ::testing::TestWithParam<WavCase> {};

// WAV problems end the run normally: status 0 after the message.
TEST_P(WavMessages, EachProblemHasItsMessageAndStatusZero)
{
    const WavCase& c = GetParam();
    // write_file hands back the path it wrote. Each case has a file of its own, named after the
    // case.
    const std::string path = write_file(scratch().file(std::string(c.name) + ".wav"), c.bytes);
    const ProcessResult r = dahrx({"--file", path});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
}

// The last argument names each test after its case instead of a number, so a failure shows which
// header caused it.
INSTANTIATE_TEST_SUITE_P(Files, WavMessages, ::testing::ValuesIn(wav_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WavFile, MissingFileIsReportedWithStatusZero)
{
    const std::string path = scratch().file("missing.wav");
    const ProcessResult r = dahrx({"--file", path});
    // A file that cannot be opened is treated like a faulty one: a message, then a normal end.
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "Cannot open " + path + "\n");
}

// --file beats --stdin, which beats --device.
TEST(Sources, FileWinsOverStdinAndDevice)
{
    const std::string path = write_file(scratch().file("quiet.wav"), make_wav(pcm16(800)));
    // The file option comes last and still wins, so the order on the command line does not matter
    // here. The device name does not exist, and the exact message shows that it is not even tried.
    const ProcessResult r = dahrx({"--device", "nothing", "--stdin", "--file", path});
    EXPECT_EQ(r.err, "WAV: 8000 Hz, 1 ch, 16-bit, 0.1s\n");
    const ProcessResult raw = dahrx({"--device", "nothing", "--stdin"});
    EXPECT_EQ(raw.err, "Reading raw f32le 8kHz mono from stdin. Ctrl+C to stop.\n");
}

TEST(RawInput, PipedStandardInputSelectsRawModeWithoutOptions)
{
    ProcessOptions options;
    // 4000 zero bytes are 1000 float samples of silence.
    options.stdin_data = std::string(4000, '\0');
    const ProcessResult r = dahrx({}, options);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "Reading raw f32le 8kHz mono from stdin. Ctrl+C to stop.\n");
}

// A stop signal ends a read that is waiting for more input (here for the
// rest of a block the writer never completes); the run still ends normally.
TEST(RawInput, InterruptWhileWaitingForInputEndsTheRun)
{
    ProcessOptions options;
    // 100 bytes are 25 samples, fewer than dahrx asks for at once, so it is still waiting when the
    // signal comes.
    options.stdin_data = std::string(100, '\0');
    options.keep_stdin_open = true;
    options.timeout_ms = 10000;
    // Waits for the prompt on standard error, so the signal is not sent before dahrx has reached
    // its input loop.
    options.interrupt_when = [](const std::string& err) { return err.find("Ctrl+C") != std::string::npos; };
    const ProcessResult r = dahrx({"--stdin"}, options);
    EXPECT_EQ(r.exit_status, 0);
}

// ---- decoding: audio made by dahtx, decoded by the real program ----

// The decoder learns the speed from the first marks: a first letter that
// starts with a dah leaves its estimate too long to split that first word
// (CQ alone comes out as K). A one-dit word in front is what it needs.
constexpr const char* kText = "E CQ TEST";
// Soft decisions, the default, end the text with the word space of the
// pause after it; plain output still ends the line.
const std::string kDecoded = std::string(kText) + " ";
// Built from kDecoded, which must stay above it: such objects are initialised in the order in
// which they stand in the file.
const std::string kPlainOut = kDecoded + "\n";

// dahtx's samples for text at rate_hz, with half a second of silence in front.
std::vector<float> cw_samples(int rate_hz)
{
    // Without --output dahtx writes the WAV file to its standard output, so r.out holds the header
    // followed by the samples.
    const ProcessResult r =
        run_process({g_dahtx, "--text", kText, "--rate", std::to_string(rate_hz)});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_GT(r.out.size(), 46u);
    // The silence scales with the rate: 4000 zeros at 8000 Hz, 24000 at 48000 Hz.
    std::vector<float> samples(static_cast<size_t>(rate_hz / 2), 0.0f);
    // The header has 46 bytes: 12 for RIFF, 8 + 18 for the format chunk and 8 in front of the
    // data. What follows is 4 bytes per float sample.
    const size_t count = (r.out.size() - 46) / 4;
    const size_t start = samples.size();
    samples.resize(start + count);
    // Copies bytes instead of reading floats in place, because the samples start at offset 46,
    // which is not a multiple of 4.
    std::memcpy(samples.data() + start, r.out.data() + 46, count * 4);
    return samples;
}

std::string raw_f32(const std::vector<float>& samples)
{
    return std::string(reinterpret_cast<const char*>(samples.data()), samples.size() * 4);
}

// One encoding for the decoder to read. The tag is 1 for integer PCM and 3 for float, also when
// the file wraps it in an extensible chunk.
struct EncodedCase {
    const char* name;
    uint16_t tag;
    uint16_t bits;
    uint16_t channels;
    int rate_hz;
    bool extensible = false;  // the format in an extensible chunk's subformat
};

// The bytes of one sample v (-1..1) in the file's encoding.
void append_sample(std::vector<uint8_t>& data, const EncodedCase& c, float v)
{
    std::string bytes;
    if (c.tag == 3) {
        uint32_t bits;
        // Takes the bit pattern of the float as it is, without rounding or scaling.
        std::memcpy(&bits, &v, sizeof bits);
        put_le(bytes, bits, 4);
    } else if (c.bits == 8) {
        // 8-bit WAV samples are unsigned with silence at 128: -1 becomes 1, 0 becomes 128 and 1
        // becomes 255.
        put_le(bytes, static_cast<uint64_t>(std::lround(v * 127.0f) + 128), 1);
    } else {
        // Two's complement: put_le keeps the low bytes of the wrapped value.
        const double full_scale = c.bits == 16 ? 32767.0 : 2147483647.0;
        // For v = -1 in 16 bits the value is -32767, whose low two bytes are 01 80. The product is
        // formed in double because a float cannot hold 2147483647 exactly.
        put_le(bytes, static_cast<uint64_t>(std::llround(static_cast<double>(v) * full_scale)),
               c.bits / 8);
    }
    data.insert(data.end(), bytes.begin(), bytes.end());
}

// Samples in the file's encoding; every channel after the first carries
// loud noise that must not reach the decoder.
std::string encoded_wav(const EncodedCase& c)
{
    WavLayout layout;
    layout.tag = c.tag;
    layout.bits = c.bits;
    layout.channels = c.channels;
    layout.rate_hz = static_cast<uint32_t>(c.rate_hz);
    if (c.extensible) {
        // The outer tag changes to the extensible one, and the real format moves into the
        // extension. The sample bytes stay the same.
        layout.tag = 0xFFFE;
        layout.extension = extensible_extension(c.tag, c.bits);
    }
    // A fixed start value makes the noise, and so the file, the same in every run.
    uint32_t noise = 12345;
    for (float s : cw_samples(c.rate_hz)) {
        append_sample(layout.data, c, s);
        for (int ch = 1; ch < c.channels; ++ch) {
            // A linear congruential generator; unsigned arithmetic wraps at 32 bits by definition,
            // which is what it needs.
            noise = noise * 1103515245u + 12345u;
            // Dropping 8 bits leaves 24, which a float holds exactly. Divided by 2^24 and shifted,
            // the noise lies from -0.5 up to just below 0.5.
            append_sample(layout.data, c, static_cast<float>(noise >> 8) / 16777216.0f - 0.5f);
        }
    }
    return make_wav(layout);
}

class DecodeFormats : public ::testing::TestWithParam<EncodedCase> {};

TEST_P(DecodeFormats, EveryInputFormatDecodesTheText)
{
    const EncodedCase& c = GetParam();
    const std::string path = write_file(scratch().file(std::string(c.name) + ".wav"), encoded_wav(c));
    const ProcessResult r = dahrx({"--file", path});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, kPlainOut);
    // Compares the start of standard error up to the bit depth; the duration after it depends on
    // the length of dahtx's audio and is left open.
    EXPECT_EQ(r.err.rfind("WAV: " + std::to_string(c.rate_hz) + " Hz, " +
                              std::to_string(c.channels) + " ch, " + std::to_string(c.bits) + "-bit, ",
                          0),
              0u)
        << r.err;
}

// The cases cover each supported sample type, rates from 8000 to 48000 Hz, and stereo. For
// extensible files the tag given here is the one inside the subformat.
INSTANTIATE_TEST_SUITE_P(
    Encodings, DecodeFormats,
    ::testing::Values(EncodedCase{"pcm8", 1, 8, 1, 8000}, EncodedCase{"pcm16_48k", 1, 16, 1, 48000},
                      EncodedCase{"pcm32_44k", 1, 32, 1, 44100},
                      EncodedCase{"float_22k", 3, 32, 1, 22050},
                      EncodedCase{"pcm16_stereo", 1, 16, 2, 8000},
                      EncodedCase{"extensible_pcm16_stereo_48k", 1, 16, 2, 48000, true},
                      EncodedCase{"extensible_pcm32", 1, 32, 1, 8000, true},
                      EncodedCase{"extensible_float", 3, 32, 1, 8000, true}),
    [](const auto& info) { return std::string(info.param.name); });

// dahtx writes 32-bit float with an 18-byte format chunk.
std::string dahtx_file()
{
    // The file is made on the first call and shared by later ones. Doing it in a function-local
    // static puts that off until main has set the path of dahtx.
    static const std::string path = [] {
        const std::string file = scratch().file("cq_dahtx.wav");
        EXPECT_EQ(run_process({g_dahtx, "--text", kText, "--rate", "8000", "--output", file}).exit_status, 0);
        return file;
    }();
    return path;
}

// The default search reaches a station at 1400 Hz, which the library's own
// range (300-1200 Hz) misses.
TEST(Decoding, SearchRangeReachesATonAboveTheLibraryDefault)
{
    const std::string file = scratch().file("cq_1400.wav");
    ASSERT_EQ(run_process({g_dahtx, "--text", "CQ CQ DE W1AW K", "--rate", "8000", "--freq", "1400", "--output", file})
                  .exit_status,
              0);
    EXPECT_EQ(dahrx({"--file", file}).out, "CQ CQ DE W1AW K \n");
    // The same file with the narrower range must not give the text, which shows that the wider
    // default search is what finds the station.
    EXPECT_NE(dahrx({"--file", file, "--freq-min", "300", "--freq-max", "1200"}).out, "CQ CQ DE W1AW K \n");
}

TEST(Decoding, JsonLinesHoldEveryCharacterAndNoClosingLineFeed)
{
    const ProcessResult r = dahrx({"--file", dahtx_file(), "--json"});
    EXPECT_EQ(r.exit_status, 0);
    ASSERT_FALSE(r.out.empty());
    EXPECT_EQ(r.out.back(), '\n');
    // The pattern fixes the order of the fields and the number of decimals. An empty line does not
    // match it, so a closing line feed like the one in plain output would fail the loop below.
    const std::regex line("\\{\"char\":\"(.)\",\"conf\":[01]\\.\\d\\d,\"freq\":\\d+\\.\\d,\"wpm\":\\d+\\.\\d\\}");
    std::string text;
    std::istringstream lines(r.out);
    for (std::string one; std::getline(lines, one);) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(one, m, line)) << one;
        text += m[1].str();
    }
    EXPECT_EQ(text, kDecoded);
}

// The provisional records ride beside the final ones: those stay byte for
// byte what they are without the option, and every provisional character
// is withdrawn once, in order.
TEST(Decoding, ProvisionalRecordsLeaveTheFinalRecordsAsTheyAre)
{
    const std::string file = scratch().file("provisional.wav");
    ASSERT_EQ(run_process({g_dahtx, "--text", "CQ CQ DE K1ABC K", "--rate", "8000", "--output", file}).exit_status, 0);
    // The reference run differs from the second one in the missing --provisional alone.
    const ProcessResult plain = dahrx({"--file", file, "--soft", "--json"});
    const ProcessResult r = dahrx({"--file", file, "--soft", "--json", "--provisional"});
    EXPECT_EQ(r.exit_status, 0);
    const std::regex given("\\{\"provisional\":\"(.)\",\"index\":(\\d+)\\}");
    const std::regex withdrawn("\\{\"withdraw_from\":(\\d+),\"withdraw_to\":(\\d+)\\}");
    std::string finals;
    std::string provisional;
    // The index the next provisional character must have; indexes count up from 0 without gaps.
    long next_index = 0;
    // End of the text withdrawn so far, not included in it: a record from 0 to 2 withdraws
    // characters 0 and 1, and the next record has to start at 2.
    long withdrawn_to = 0;
    bool final_seen = false;
    bool provisional_first = false;
    std::istringstream lines(r.out);
    for (std::string one; std::getline(lines, one);) {
        std::smatch m;
        if (std::regex_match(one, m, given)) {
            EXPECT_EQ(std::stol(m[2].str()), next_index++);
            provisional += m[1].str();
            // Becomes true once a provisional character arrives before the first final record,
            // which is the point of the option: text that is there earlier.
            provisional_first = provisional_first || !final_seen;
        } else if (std::regex_match(one, m, withdrawn)) {
            EXPECT_EQ(std::stol(m[1].str()), withdrawn_to);
            withdrawn_to = std::stol(m[2].str());
            // Text cannot be withdrawn before it has been given.
            EXPECT_LE(withdrawn_to, next_index);
        } else {
            // getline removes the line feed. It is put back so that the comparison with the plain
            // run is byte for byte.
            finals += one + "\n";
            final_seen = true;
        }
    }
    EXPECT_EQ(finals, plain.out);
    EXPECT_EQ(withdrawn_to, next_index) << "all withdrawn by the end";
    EXPECT_TRUE(provisional_first);
    // Only the opening is compared, since provisional text may differ from the final text.
    EXPECT_EQ(provisional.substr(0, 5), "CQ CQ");

    const ProcessResult refused = dahrx({"--file", file, "--soft", "--provisional"});
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_EQ(refused.err, "--provisional needs --json\n");
    EXPECT_EQ(refused.out, "");
}

// Soft decisions unless --hard; of --soft and --hard the later wins. Only
// soft decisions give provisional text, and with --hard it is refused.
TEST(Decoding, HardOrSoftTheLaterOptionWins)
{
    struct Case {
        std::vector<std::string> path;
        bool soft;
    };
    // The options --json and --provisional are the same for each case and make the choice visible:
    // soft decisions give a provisional record, hard ones refuse the run. The path comes last, so
    // its order is the order that counts.
    for (const Case& c : {Case{{}, true}, Case{{"--hard"}, false}, Case{{"--soft", "--hard"}, false},
                          Case{{"--hard", "--soft"}, true}}) {
        std::vector<std::string> args{"--file", dahtx_file(), "--json", "--provisional"};
        args.insert(args.end(), c.path.begin(), c.path.end());
        const ProcessResult r = dahrx(args);
        const std::string path = ::testing::PrintToString(c.path);
        if (c.soft) {
            EXPECT_EQ(r.exit_status, 0) << path;
            EXPECT_NE(r.out.find("{\"provisional\":\"E\",\"index\":0}"), std::string::npos) << path << r.out;
        } else {
            EXPECT_EQ(r.exit_status, 1) << path;
            EXPECT_EQ(r.err, "--provisional needs soft decisions, not --hard\n") << path;
            EXPECT_EQ(r.out, "") << path;
        }
    }
}

TEST(Decoding, TimestampsLabelPlainLinesWithTheRecordingOffset)
{
    const ProcessResult r = dahrx({"--timestamps", "--file", dahtx_file()});
    // Allows any offset below ten seconds, as the exact second at which the first text comes out
    // is not fixed.
    EXPECT_TRUE(std::regex_match(r.out, std::regex("\\[\\+00:00:0\\d\\] E CQ TEST \n"))) << r.out;
}

TEST(Decoding, ElementTraceAndStatusLineGoToStandardError)
{
    // Both kinds of trace go to standard error, so standard output must be the same as in a plain
    // run.
    const ProcessResult r = dahrx({"--elements", "--status", "--file", dahtx_file()});
    EXPECT_EQ(r.out, kPlainOut);
    // C is dah dit dah dit at 20 WPM: 180 ms dashes, 60 ms dots, spaces as "_".
    EXPECT_TRUE(std::regex_search(r.err, std::regex("-\\(1\\d\\dms,\\d+%\\)_\\.\\(\\d\\dms,\\d+%\\)_-\\(")))
        << r.err;
    // The leading carriage return lets each status overwrite the one before it on a terminal, and
    // the trailing spaces cover what a longer one left behind.
    EXPECT_TRUE(std::regex_search(r.err, std::regex("\r\\[800 Hz \\| \\d+\\.\\d WPM \\| SNR -?\\d+\\.\\d dB\\]  ")))
        << r.err;
}

// Each run ends its line, however it ends (end of file, end of input, a
// stop signal), so the next run's text starts on a line of its own.
TEST(Decoding, LogAppendsOneTimestampedLinePerRun)
{
    const std::string log = scratch().file("cw.log");
    // The second run must add to the file and not replace it; the four-line check at the end
    // depends on both lines being there.
    for (int run = 0; run < 2; ++run) {
        const ProcessResult r = dahrx({"--log", log, "--file", dahtx_file()});
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_EQ(r.err.rfind("Logging to: " + log + "\n", 0), 0u) << r.err;
    }
    ProcessOptions piped;
    piped.stdin_data = raw_f32(cw_samples(8000));
    const ProcessResult to_end = run_process({g_dahrx, "--log", log, "--stdin"}, piped);
    EXPECT_EQ(to_end.exit_status, 0) << to_end.err;
    // Stopped while the input is still open: the text is decoded long before.
    ProcessOptions live = piped;
    live.keep_stdin_open = true;
    const auto start = std::chrono::steady_clock::now();
    // The start time is captured by value. The signal is sent once 500 ms have passed, whatever
    // standard error holds, because decoded text does not show up there.
    live.interrupt_when = [start](const std::string&) {
        return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(500);
    };
    const ProcessResult stopped = run_process({g_dahrx, "--log", log, "--stdin"}, live);
    EXPECT_EQ(stopped.exit_status, 0) << stopped.err;
    // kDecoded can go into the pattern as it is, because it holds letters and spaces and nothing
    // with a special meaning in a regular expression.
    const std::string line = "\\[\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\] " + kDecoded + "\n";
    // Four lines and nothing else: two file runs, one run to the end of its input and one stopped
    // by a signal.
    EXPECT_TRUE(std::regex_match(read_file(log), std::regex(line + line + line + line))) << read_file(log);
}

// Decoded text that cannot be written is a failure, not a success.
TEST(Decoding, LostLogOrStandardOutputEndsWithStatusOne)
{
    // Every write to /dev/full fails for lack of space, while opening it succeeds, so the failure
    // shows up only when text is written.
    const ProcessResult log = dahrx({"--log", "/dev/full", "--file", dahtx_file()});
    EXPECT_EQ(log.exit_status, 1);
    EXPECT_NE(log.err.find("/dev/full: No space left on device\n"), std::string::npos) << log.err;

    const ProcessResult out =
        run_process({"/bin/sh", "-c", "exec \"$0\" --file \"$1\" > /dev/full", g_dahrx, dahtx_file()});
    EXPECT_EQ(out.exit_status, 1);
    EXPECT_NE(out.err.find("Cannot write decoded text to standard output\n"), std::string::npos) << out.err;
}

// The reader of standard output goes away (dahrx ... | head -c1): dahrx must
// not die of SIGPIPE, the log still gets the whole text, and the lost output
// is reported.
TEST(Decoding, ReaderOfStandardOutputGoneKeepsTheLogAndFails)
{
    int reader_gone[2];
    ASSERT_EQ(pipe(reader_gone), 0);
    // The read end is closed before dahrx starts, so its first write to standard output already
    // finds no reader.
    close(reader_gone[0]);
    const std::string log = scratch().file("reader-gone.log");
    ProcessOptions options;
    options.stdout_fd = reader_gone[1];
    const ProcessResult r = run_process({g_dahrx, "--log", log, "--file", dahtx_file()}, options);
    close(reader_gone[1]);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.err.find("Cannot write decoded text to standard output\n"), std::string::npos) << r.err;
    const std::string stamp = "\\[\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\] ";
    // The log holds the complete text, so the failed output did not cut the decoding short.
    EXPECT_TRUE(std::regex_match(read_file(log), std::regex(stamp + kDecoded + "\n"))) << read_file(log);
}

TEST(Decoding, UdpSendsOneDatagramPerWordTheLastAtTheEnd)
{
    // Created before the run, so that the address exists when dahrx sends its first datagram.
    UdpReceiver receiver;
    const ProcessResult r = dahrx({"--udp", receiver.target(), "--file", dahtx_file()});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err.rfind("UDP output to: " + receiver.target() + "\n", 0), 0u) << r.err;
    // The words arrive without the spaces around them. No word follows TEST, so its datagram shows
    // that the last word is sent too.
    EXPECT_EQ(receiver.take(), (std::vector<std::string>{"E", "CQ", "TEST"}));
}

// The double quote becomes "?" in JSON only; the log and the datagram keep it.
TEST(Decoding, DoubleQuoteIsReplacedInJsonOnly)
{
    const std::string wav = scratch().file("quote.wav");
    ASSERT_EQ(run_process({g_dahtx, "--text", std::string(kText) + " A\"B", "--rate", "8000", "--output", wav}).exit_status, 0);
    const std::string log = scratch().file("quote.log");
    UdpReceiver receiver;
    const ProcessResult r = dahrx({"--json", "--log", log, "--udp", receiver.target(), "--file", wav});
    std::string json_text;
    // The search string is 9 characters long, so the decoded character stands 9 places after the
    // start of the match. Moving on by 9 keeps the next search from finding the same record.
    for (size_t at = 0; (at = r.out.find("{\"char\":\"", at)) != std::string::npos; at += 9)
        json_text += r.out[at + 9];
    EXPECT_EQ(json_text, std::string(kText) + " A?B ");
    // Looks behind the closing bracket of the time stamp, so the text must start the line and
    // still hold its quote.
    EXPECT_NE(read_file(log).find(std::string("] ") + kText + " A\"B"), std::string::npos) << read_file(log);
    EXPECT_EQ(receiver.take(), (std::vector<std::string>{"E", "CQ", "TEST", "A\"B"}));
}

TEST(Decoding, RawSamplesFromAPipeWithAndWithoutStdinOption)
{
    ProcessOptions piped;
    piped.stdin_data = raw_f32(cw_samples(8000));
    // The empty list relies on the pipe alone to select raw mode; both ways must give identical
    // output and messages.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--stdin"}, std::vector<std::string>{}}) {
        const ProcessResult r = dahrx(args, piped);
        EXPECT_EQ(r.exit_status, 0);
        // The closing second of silence releases the last word at the end of input.
        EXPECT_EQ(r.out, kPlainOut);
        EXPECT_EQ(r.err, "Reading raw f32le 8kHz mono from stdin. Ctrl+C to stop.\n");
    }
}

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // The path of dahtx is optional. Without it g_dahtx is empty, so the tests that make audio
    // with dahtx cannot pass, while those on options, headers and raw silence need dahrx alone.
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DAHRX [DAHTX]\n", argv[0]);
        return 2;
    }
    g_dahrx = argv[1];
    g_dahtx = argc > 2 ? argv[2] : "";
    return RUN_ALL_TESTS();
}
