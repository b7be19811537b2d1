// dahrx --all run as a real process on a band of two stations made by
// dahtx: labelled lines per signal, JSON per character, spot lines and
// their times.
#include "two_station_band.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <thread>

// Runs dahrx with --all as a child process and compares its exit status, standard output and
// standard error with what the input must give. main stores the two program paths in these globals
// before the tests start, because the runs read them from here. Some tests send the shared
// two-station band through dahrx_all on standard input; others build their own WAV files or raw
// samples, such as an hour of audio or an I/Q slice, and call run_process themselves. Text, JSON
// and spot lines are picked apart with regular expressions or prefixes, and refused input is
// checked by status and message.
std::string g_dahrx;
std::string g_dahtx;

namespace {

// Puts the program and its fixed options in front of the caller's, so a test passes just the
// options it is about. The band goes in on standard input even when dahrx is expected to refuse
// the options and decode nothing.
ProcessResult dahrx_all(std::vector<std::string> args)
{
    args.insert(args.begin(), {g_dahrx, "--all", "--stdin"});
    ProcessOptions options;
    options.stdin_data = band();
    return run_process(args, options);
}

// Soft decisions by default, key-down decisions per signal with --hard.
class AllModeDecisions : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(AllModeDecisions, WritesOneLabelledLinePerSignalAndStretchOfText)
{
    const ProcessResult r = dahrx_all(GetParam());
    ASSERT_EQ(r.exit_status, 0) << r.err;
    std::map<int, std::string> text_by_tone;
    // The label may be padded with spaces after the bracket. regex_match must cover the whole
    // line, so any other kind of line on standard output fails the test.
    const std::regex labelled("\\[ *([0-9]+) Hz\\] (.+)");
    // Starts at 0, a tone no station uses, so the first line cannot look like a repeat.
    int previous_tone = 0;
    for (const std::string& line : lines_of(r.out)) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, labelled)) << line;
        const int tone = std::stoi(m[1].str());
        // Text that continues on the same signal belongs on the same line; a new line is due when
        // the other signal takes over.
        EXPECT_NE(tone, previous_tone) << "two lines in a row for one signal: " << r.out;
        previous_tone = tone;
        std::string& text = text_by_tone[tone];
        // A signal's text may be spread over several lines, so the pieces are joined with one
        // space before the comparison with the station's full text.
        text += (text.empty() ? "" : " ") + m[2].str();
    }
    ASSERT_EQ(text_by_tone.size(), 2u) << r.out;
    for (const Station& s : kStations) {
        // The label may be off by up to 5 Hz either way. For a tone of 712 this finds the first
        // label at 707 or above: 710 passes, while 718 is found too but fails the distance check
        // below.
        const auto signal = text_by_tone.lower_bound(s.tone_hz - 5);
        ASSERT_NE(signal, text_by_tone.end()) << s.tone_hz;
        EXPECT_LE(std::abs(signal->first - s.tone_hz), 5) << r.out;
        EXPECT_EQ(signal->second, s.text);
    }
}

// The empty argument list is the default run with soft decisions; both runs must give the same
// text.
INSTANTIATE_TEST_SUITE_P(AllMode, AllModeDecisions,
                         ::testing::Values(std::vector<std::string>{}, std::vector<std::string>{"--hard"}));

TEST(AllMode, JsonCharactersCarryTheSignalAndItsTone)
{
    const ProcessResult r = dahrx_all({"--json"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    // One character per record: the dot takes exactly one byte, and a negative value is accepted
    // for snr alone.
    const std::regex character("\\{\"signal\":([0-9]+),\"freq\":([0-9.]+),\"char\":\"(.)\",\"conf\":[0-9.]+,"
                               "\"wpm\":[0-9.]+,\"snr\":-?[0-9.]+\\}");
    const std::regex event("\\{\"signal\":([0-9]+),\"freq\":([0-9.]+),\"event\":\"(appeared|gone)\",\"time\":[0-9.]+\\}");
    std::map<int, std::string> text;
    // Keeps the tone from the latest character of each signal, so the checks below apply to the
    // last value reported.
    std::map<int, float> tone;
    int events = 0;
    for (const std::string& line : lines_of(r.out)) {
        std::smatch m;
        // Event records are told apart first and only counted; what is left must be a character
        // record, or the test stops at that line.
        if (std::regex_match(line, m, event)) {
            ++events;
            continue;
        }
        ASSERT_TRUE(std::regex_match(line, m, character)) << line;
        text[std::stoi(m[1].str())] += m[3].str();
        tone[std::stoi(m[1].str())] = std::stof(m[2].str());
    }
    // Two signals, each with one "appeared" and one "gone". The count does not look at which
    // signal an event belongs to.
    EXPECT_EQ(events, 4);
    ASSERT_EQ(text.size(), 2u);
    for (const auto& entry : text) {
        // The station is chosen by tone, because the test does not rely on the order in which
        // dahrx numbers the signals.
        const Station& s = std::fabs(tone[entry.first] - 712.0f) < 10.0f ? kStations[0] : kStations[1];
        EXPECT_NEAR(tone[entry.first], static_cast<float>(s.tone_hz), 5.0f);
        // The word space after the last word may come too.
        std::string copy = entry.second;
        if (!copy.empty() && copy.back() == ' ')
            copy.pop_back();
        EXPECT_EQ(copy, s.text);
    }
}

TEST(AllMode, SpotsAtTheDialFrequencyForEitherReceiverMode)
{
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> expected;
    };
    // With no pitch the tone is added to the dial: 7000 kHz + 712 Hz gives 7000.7. With a pitch of
    // 700 Hz the difference counts: 14000 kHz + 12 Hz gives 14000.0. Without --call the spots
    // carry the name SKIMMER.
    const Case cases[] = {
        {{"--dial", "7000", "--call", "N0CALL"},
         {"DX de N0CALL-#:   7000.7  DL1ABC ", "DX de N0CALL-#:   7001.5  9A3AA  "}},
        {{"--dial", "14000", "--pitch", "700"}, {"DX de SKIMMER-#: 14000.0  DL1ABC ", "DX de SKIMMER-#: 14000.8  9A3AA  "}},
    };
    for (const Case& c : cases) {
        const ProcessResult r = dahrx_all(c.args);
        ASSERT_EQ(r.exit_status, 0) << r.err;
        std::vector<std::string> spots;
        // Keeps the line up to the end of the padded callsign and drops the rest, which the test
        // does not predict. Both expected strings of a case have the same length, so the first
        // one's size serves for both.
        for (const std::string& line : lines_of(r.out))
            if (line.rfind("DX de ", 0) == 0)
                spots.push_back(line.substr(0, c.expected[0].size()));
        // The list is compared unsorted and whole, so a repeated spot, a missing one or a change
        // of order fails.
        EXPECT_EQ(spots, c.expected) << r.out;
    }
}

// Values that would put inf or nan in spot lines, turn spotting off
// unasked, or carry a quote or a line break into the spot stream.
TEST(AllMode, RefusesOptionValuesItCannotUse)
{
    const char* const dial = "--dial needs a frequency in kHz above 0\n";
    const char* const call = "--call needs 1 to 20 letters, digits, '/' or '-'\n";
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // Each case breaks one rule. The last call has 25 characters, all of them permitted ones, so
    // its length alone is at fault; the one with a line break would otherwise add a forged second
    // spot line.
    const Case cases[] = {
        {{"--spots-port", "7300"}, "--spots-port needs --dial\n"},
        {{"--dial", "7000", "--spots-port", "70000"}, "--spots-port needs a port from 1 to 65535\n"},
        {{"--dial", "inf"}, dial},
        {{"--dial", "nan"}, dial},
        {{"--dial", "-5"}, dial},
        {{"--dial", "0"}, dial},
        {{"--dial", "7000", "--pitch", "nan"}, "--pitch needs a frequency in Hz, 0 or more\n"},
        {{"--dial", "7000", "--pitch", "-inf"}, "--pitch needs a frequency in Hz, 0 or more\n"},
        {{"--dial", "7000", "--call", "N0\"CALL"}, call},
        {{"--dial", "7000", "--call", "N0CALL\r\nDX de FAKE-#: 7000.0 K1FAKE"}, call},
        {{"--dial", "7000", "--call", ""}, call},
        {{"--dial", "7000", "--call", "N0CALL/P-TOOLONGTOBEACALL"}, call},
    };
    for (const Case& c : cases) {
        const ProcessResult r = dahrx_all(c.args);
        EXPECT_EQ(r.exit_status, 1) << c.args.back();
        // The whole of standard error is compared, so a refusal prints its one message and nothing
        // about reading input.
        EXPECT_EQ(r.err, c.err) << c.args.back();
        EXPECT_EQ(r.out, "") << c.args.back();
    }
    // The counterpart to the refusals: lower case, a slash and a hyphen are accepted, and the call
    // appears in the spot exactly as typed.
    const ProcessResult portable = dahrx_all({"--dial", "7000", "--call", "dl1abc/p-2", "--json"});
    EXPECT_EQ(portable.exit_status, 0) << portable.err;
    EXPECT_NE(portable.out.find("{\"spot\":\"DX de dl1abc/p-2-#:"), std::string::npos) << portable.out;
}

// The multi-signal decoder takes 4000 to 384000 Hz; a file outside that is
// refused with its rate, and the run fails.
TEST(AllMode, RefusesWavRatesOutsideItsRange)
{
    // One rate below the lower limit of 4000 and one above the upper limit of 384000.
    for (uint32_t rate_hz : {2000u, 400000u}) {
        WavLayout layout;
        layout.rate_hz = rate_hz;
        layout.data = s16_bytes(std::vector<int16_t>(1000, 0));
        const std::string path = scratch().file("rate" + std::to_string(rate_hz) + ".wav");
        write_file(path, make_wav(layout));
        const ProcessResult r = run_process({g_dahrx, "--all", "--file", path});
        EXPECT_EQ(r.exit_status, 1) << rate_hz;
        // Searches for the message instead of comparing everything, so other lines on standard
        // error do not matter.
        EXPECT_NE(r.err.find("--all decodes sample rates from 4000 to 384000 Hz, not " + std::to_string(rate_hz) +
                             " Hz\n"),
                  std::string::npos)
            << r.err;
    }
}

// An hour of recording decoded in a second or two: the audio is the clock,
// so a station calling again after the ten-minute re-spot window is spotted
// again, each spot with the time it was on the air.
TEST(AllMode, RecordingsAreTimedByTheirAudio)
{
    constexpr int kHourRateHz = 4000;  // the lowest rate keeps the file small
    const std::vector<float> cq = encoded(kStations[0], kHourRateHz);
    std::vector<float> x(static_cast<size_t>(3600 * kHourRateHz), 0.0f);
    // The call at minute 5 falls inside the ten-minute window opened at minute 0 and must give no
    // spot. Minutes 15 and 47 lie 15 and 32 minutes after the spot before them, so both must give
    // one.
    for (const int minute : {0, 5, 15, 47}) {
        // Each call begins one second after its minute: minute 15 gives (900 + 1) * 4000 = sample
        // 3604000. The copy below has no bounds check, so the call must fit into the 779 seconds
        // left after the last start.
        const size_t start = static_cast<size_t>((minute * 60 + 1) * kHourRateHz);
        std::copy(cq.begin(), cq.end(), x.begin() + static_cast<std::ptrdiff_t>(start));
    }
    // A fixed seed repeats the same noise on every run with the same standard library, so a
    // failure can be reproduced.
    std::mt19937 rng(5);
    std::normal_distribution<float> noise(0.0f, 0.02f);
    std::vector<int16_t> pcm(x.size());
    // The sum of signal and noise may pass full scale. It is limited to -1..1 before scaling,
    // since a larger value would not fit into 16 bits.
    for (size_t n = 0; n < x.size(); ++n)
        pcm[n] = static_cast<int16_t>(std::lround(32767.0f * std::max(-1.0f, std::min(1.0f, x[n] + noise(rng)))));
    WavLayout layout;
    layout.rate_hz = kHourRateHz;
    layout.data = s16_bytes(pcm);
    const std::string path = scratch().file("hour.wav");
    write_file(path, make_wav(layout));

    // Runs dahrx on the hour file and returns one string per DL1ABC spot, such as "1015Z
    // 1799057705": the printed time, a space, then the seconds since 1970. The checks inside use
    // EXPECT because ASSERT macros cannot be used in a function that returns a value.
    const auto spot_times = [&path](std::vector<std::string> extra) {
        std::vector<std::string> args = {g_dahrx, "--all", "--file", path, "--dial", "7000", "--json"};
        args.insert(args.end(), extra.begin(), extra.end());
        const ProcessResult r = run_process(args);
        EXPECT_EQ(r.exit_status, 0) << r.err;
        std::vector<std::string> times;
        const std::regex spot("\\{\"spot\":\"DX de .* DL1ABC .* ([0-9]{4}Z)\",\"time\":([0-9]+)\\}");
        for (const std::string& line : lines_of(r.out)) {
            std::smatch m;
            if (std::regex_match(line, m, spot))
                times.push_back(m[1].str() + " " + m[2].str());
        }
        return times;
    };
    // 2027-01-04T10:00:00Z is 1799056800; a spot comes within seconds of the call.
    const std::vector<std::string> times = spot_times({"--start-time", "2027-01-04T10:00:00Z"});
    // Must stop here on a wrong count, because the loop below indexes expected_minutes with the
    // same subscript.
    ASSERT_EQ(times.size(), 3u) << ::testing::PrintToString(times);
    const int expected_minutes[] = {0, 15, 47};
    for (size_t i = 0; i < times.size(); ++i) {
        char hhmm[8];
        std::snprintf(hhmm, sizeof hhmm, "10%02dZ", expected_minutes[i]);
        EXPECT_EQ(times[i].substr(0, 5), hhmm) << times[i];
        // Skips "HHMMZ " to reach the seconds. For the second spot, 1799057705 - 1799056800 - 15 *
        // 60 leaves 5 seconds after the minute.
        const long offset_s = std::stol(times[i].substr(6)) - 1799056800L - expected_minutes[i] * 60L;
        // The call starts one second into the minute, so a smaller offset would place the spot
        // before its own signal.
        EXPECT_GE(offset_s, 1) << times[i];
        EXPECT_LE(offset_s, 20) << times[i];
    }
    // Without a start time the recording begins when the run does.
    const std::time_t before = std::time(nullptr);
    const std::vector<std::string> untimed = spot_times({});
    ASSERT_EQ(untimed.size(), 3u);
    // The clock was read before the process started, so the difference cannot be negative unless
    // the clock is set back. The upper limit leaves room for starting the program and for the
    // seconds of audio before the first spot.
    const long first_offset_s = std::stol(untimed[0].substr(6)) - static_cast<long>(before);
    EXPECT_GE(first_offset_s, 0);
    EXPECT_LE(first_offset_s, 30);
}

// An SDR's slice as I/Q: the two stations put on either side of the centre,
// as a stereo WAV file and as raw pairs on standard input, each spotted at
// dial + offset.
TEST(AllMode, SkimsBothSidesOfAnIqSlice)
{
    constexpr int kIqRateHz = 48000;
    // dahtx at a quarter of the rate gives sin(pi n / 2) under the keying:
    // the sample before, negated, is the cosine, so the pair is a complex
    // tone at +12 kHz, which a mixer moves to each station's offset.
    const int offsets_hz[] = {-7000, 4000};
    std::vector<float> i(static_cast<size_t>(20 * kIqRateHz), 0.0f), q(i.size(), 0.0f);
    for (size_t k = 0; k < 2; ++k) {
        // Works on a copy, because the tone has to be a quarter of the sample rate for the cosine
        // trick while the text and start time stay the station's own.
        Station s = kStations[k];
        s.tone_hz = kIqRateHz / 4;
        const std::vector<float> r = encoded(s, kIqRateHz);
        const size_t start = static_cast<size_t>(s.start_s * kIqRateHz);
        // Phase step per sample of the mixer. The first station has to go from +12000 to -7000 Hz,
        // which is -19000/48000 of a turn per sample; the second moves by -8000/48000.
        const double shift = 2.0 * M_PI * (offsets_hz[k] - kIqRateHz / 4) / kIqRateHz;
        // Starts at 1 because each pair also needs the sample before it, and stops at the end of
        // the 20-second slice.
        for (size_t n = 1; n < r.size() && start + n < i.size(); ++n) {
            const double re = -r[n - 1], im = r[n];
            const double c = std::cos(shift * static_cast<double>(n)), d = std::sin(shift * static_cast<double>(n));
            // Complex multiplication by the mixer's phase. The result is added, not assigned, so
            // stations that overlap in time both stay in the slice.
            i[start + n] += static_cast<float>(re * c - im * d);
            q[start + n] += static_cast<float>(re * d + im * c);
        }
    }
    std::mt19937 rng(11);
    std::normal_distribution<float> noise(0.0f, 0.02f);
    std::string f32_pairs, s16_pairs;
    std::vector<int16_t> interleaved;
    for (size_t n = 0; n < i.size(); ++n) {
        for (const float v : {i[n] + noise(rng), q[n] + noise(rng)}) {
            f32_pairs.append(reinterpret_cast<const char*>(&v), 4);
            interleaved.push_back(static_cast<int16_t>(std::lround(32767.0f * std::max(-1.0f, std::min(1.0f, v)))));
        }
    }
    s16_pairs.assign(reinterpret_cast<const char*>(interleaved.data()), interleaved.size() * 2);
    WavLayout layout;
    layout.channels = 2;
    layout.rate_hz = kIqRateHz;
    layout.data = s16_bytes(interleaved);
    const std::string path = scratch().file("iq.wav");
    write_file(path, make_wav(layout));

    struct Case {
        std::vector<std::string> args;
        std::string input;
    };
    const std::string rate = std::to_string(kIqRateHz);
    // The WAV file brings its rate in its header, while raw pairs need --rate. The second case
    // leaves out --iq-format and so also checks that f32 is the default.
    const Case cases[] = {
        {{"--file", path}, ""},
        {{"--stdin", "--rate", rate}, f32_pairs},
        {{"--stdin", "--rate", rate, "--iq-format", "s16"}, s16_pairs},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {g_dahrx, "--all", "--iq", "--dial", "14030", "--call", "N0CALL"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ProcessOptions options;
        options.stdin_data = c.input;
        const ProcessResult r = run_process(args, options);
        ASSERT_EQ(r.exit_status, 0) << r.err;
        std::vector<std::string> spots;
        for (const std::string& line : lines_of(r.out))
            if (line.rfind("DX de ", 0) == 0)
                spots.push_back(line.substr(0, 33));
        // The stations may be spotted in either order. The expected list is in sorted order: 14030
        // - 7 = 14023.0 comes before 14030 + 4 = 14034.0.
        std::sort(spots.begin(), spots.end());
        const std::vector<std::string> expected = {"DX de N0CALL-#:  14023.0  DL1ABC ", "DX de N0CALL-#:  14034.0  9A3AA  "};
        EXPECT_EQ(spots, expected) << c.args[0] << "\n" << r.out;
        // Text lines are labelled with the offset from the centre; the two
        // signals' words may come in turns, a line each.
        std::map<std::string, std::string> text;
        for (const std::string& line : lines_of(r.out)) {
            const size_t label_end = line.find("] ");
            if (line.rfind("[", 0) == 0 && label_end != std::string::npos)
                text[line.substr(0, label_end + 1)] += line.substr(label_end + 2) + " ";
        }
        // The label must match to the hertz. A missing one gives an empty string here, which does
        // not begin with the text and so fails.
        EXPECT_EQ(text["[-7000 Hz]"].rfind("CQ TEST DL1ABC", 0), 0u) << r.out;
        EXPECT_EQ(text["[4000 Hz]"].rfind("CQ CQ DE 9A3AA", 0), 0u) << r.out;
    }
}

TEST(AllMode, RefusesIqInputItCannotUse)
{
    WavLayout mono;
    mono.rate_hz = 48000;
    mono.data = s16_bytes(std::vector<int16_t>(4800, 0));
    const std::string path = scratch().file("mono_iq.wav");
    write_file(path, make_wav(mono));
    struct Case {
        std::vector<std::string> args;
        std::string err;
        int status;
    };
    // The mono recording ends with status 0, as a problem found in a WAV file does; the option
    // errors end with 1. The rate limits for I/Q are half of those for real audio.
    const Case cases[] = {
        {{"--file", path}, "An I/Q recording needs two channels, I and Q; this one has 1\n", 0},
        {{"--stdin"}, "--iq on standard input needs --rate\n", 1},
        {{"--device", "none"}, "--iq reads a WAV file or standard input, not a device\n", 1},
        {{"--stdin", "--rate", "48000", "--iq-format", "u8"}, "--iq-format needs f32 or s16\n", 1},
        {{"--stdin", "--rate", "-1"}, "--rate needs a sample rate in Hz above 0\n", 1},
        {{"--stdin", "--rate", "48000", "--pitch", "700"}, "--pitch is for audio from a receiver in CW mode, not for --iq\n", 1},
        {{"--stdin", "--rate", "48000", "--freq-max", "3000"},
         "--freq-min and --freq-max are audio tones; --iq searches the whole slice\n", 1},
        {{"--stdin", "--rate", "400000"}, "--all --iq decodes sample rates from 2000 to 192000 Hz, not 400000 Hz\n", 1},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {g_dahrx, "--all", "--iq", "--dial", "7000"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // No input is supplied, since each of these runs has to end without decoding.
        const ProcessResult r = run_process(args);
        EXPECT_EQ(r.exit_status, c.status) << c.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "") << c.err;
    }
}

TEST(AllMode, RefusesStartTimesItCannotRead)
{
    // A word, a date without a time, month 13, 31 February, an offset in place of Z, and hour 25:
    // a value of the right shape is still refused when no such date or hour exists.
    for (const char* bad : {"yesterday", "2027-01-04", "2027-13-01T00:00:00Z", "2027-02-31T10:00:00Z",
                            "2027-01-04T10:00:00+01:00", "2027-01-04T25:00Z"}) {
        const ProcessResult r = dahrx_all({"--dial", "7000", "--start-time", bad});
        EXPECT_EQ(r.exit_status, 1) << bad;
        EXPECT_EQ(r.err, "--start-time needs a UTC time like 2027-01-04T10:30:00Z\n") << bad;
    }
    // The exact comparison shows that the time option is what ends the run, with no complaint
    // about the device name.
    const ProcessResult live = run_process({g_dahrx, "--all", "--device", "none", "--start-time", "2027-01-04T10:00Z"});
    EXPECT_EQ(live.exit_status, 1);
    EXPECT_EQ(live.err, "--start-time is for --file and --stdin; a device keeps the wall clock\n");
}

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Checked after InitGoogleTest, which removes its own flags from the arguments, so they do not
    // count as program paths. Status 2 keeps wrong usage apart from failed tests, which return 1.
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s DAHRX DAHTX\n", argv[0]);
        return 2;
    }
    g_dahrx = argv[1];
    g_dahtx = argv[2];
    return RUN_ALL_TESTS();
}
