// dahrx --all run as a real process on a band of two stations made by
// dahtx: labelled lines per signal, JSON per character, spot lines, and the
// spot server with real TCP clients, some of which misbehave.
#include "rx_test_env.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <thread>

std::string g_dahrx;
std::string g_dahtx;

namespace {

struct Station {
    const char* text;
    int tone_hz;
    int wpm;
    float start_s;
};

const Station kStations[] = {
    {"CQ TEST DL1ABC DL1ABC TEST", 712, 24, 0.3f},
    {"CQ CQ DE 9A3AA 9A3AA K", 1500, 18, 1.5f},
};
constexpr int kRateHz = 8000;

// dahtx's samples for one station (its WAV header is 46 bytes long).
std::vector<float> encoded(const Station& s)
{
    const ProcessResult r = run_process({g_dahtx, "--text", s.text, "--rate", std::to_string(kRateHz), "--freq",
                                         std::to_string(s.tone_hz), "--wpm", std::to_string(s.wpm), "--amp", "0.3"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    std::vector<float> samples(r.out.size() > 46 ? (r.out.size() - 46) / 4 : 0);
    std::memcpy(samples.data(), r.out.data() + 46, samples.size() * 4);
    return samples;
}

// Both stations over noise, as raw f32 for --stdin.
const std::string& band()
{
    static const std::string bytes = [] {
        std::vector<float> x(static_cast<size_t>(20 * kRateHz), 0.0f);
        for (const Station& s : kStations) {
            const std::vector<float> tone = encoded(s);
            const size_t start = static_cast<size_t>(s.start_s * kRateHz);
            for (size_t n = 0; n < tone.size() && start + n < x.size(); ++n)
                x[start + n] += tone[n];
        }
        std::mt19937 rng(3);
        std::normal_distribution<float> noise(0.0f, 0.02f);
        for (float& v : x)
            v += noise(rng);
        return std::string(reinterpret_cast<const char*>(x.data()), x.size() * 4);
    }();
    return bytes;
}

ProcessResult dahrx_all(std::vector<std::string> args)
{
    args.insert(args.begin(), {g_dahrx, "--all", "--stdin"});
    ProcessOptions options;
    options.stdin_data = band();
    return run_process(args, options);
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(AllMode, WritesOneLabelledLinePerSignalAndStretchOfText)
{
    const ProcessResult r = dahrx_all({});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    std::map<int, std::string> text_by_tone;
    const std::regex labelled("\\[ *([0-9]+) Hz\\] (.+)");
    int previous_tone = 0;
    for (const std::string& line : lines_of(r.out)) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, labelled)) << line;
        const int tone = std::stoi(m[1].str());
        EXPECT_NE(tone, previous_tone) << "two lines in a row for one signal: " << r.out;
        previous_tone = tone;
        std::string& text = text_by_tone[tone];
        text += (text.empty() ? "" : " ") + m[2].str();
    }
    ASSERT_EQ(text_by_tone.size(), 2u) << r.out;
    for (const Station& s : kStations) {
        const auto signal = text_by_tone.lower_bound(s.tone_hz - 5);
        ASSERT_NE(signal, text_by_tone.end()) << s.tone_hz;
        EXPECT_LE(std::abs(signal->first - s.tone_hz), 5) << r.out;
        EXPECT_EQ(signal->second, s.text);
    }
}

TEST(AllMode, JsonCharactersCarryTheSignalAndItsTone)
{
    const ProcessResult r = dahrx_all({"--json"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const std::regex character("\\{\"signal\":([0-9]+),\"freq\":([0-9.]+),\"char\":\"(.)\",\"conf\":[0-9.]+,"
                               "\"wpm\":[0-9.]+,\"snr\":-?[0-9.]+\\}");
    const std::regex event("\\{\"signal\":([0-9]+),\"freq\":([0-9.]+),\"event\":\"(appeared|gone)\",\"time\":[0-9.]+\\}");
    std::map<int, std::string> text;
    std::map<int, float> tone;
    int events = 0;
    for (const std::string& line : lines_of(r.out)) {
        std::smatch m;
        if (std::regex_match(line, m, event)) {
            ++events;
            continue;
        }
        ASSERT_TRUE(std::regex_match(line, m, character)) << line;
        text[std::stoi(m[1].str())] += m[3].str();
        tone[std::stoi(m[1].str())] = std::stof(m[2].str());
    }
    EXPECT_EQ(events, 4);
    ASSERT_EQ(text.size(), 2u);
    for (const auto& entry : text) {
        const Station& s = std::fabs(tone[entry.first] - 712.0f) < 10.0f ? kStations[0] : kStations[1];
        EXPECT_NEAR(tone[entry.first], static_cast<float>(s.tone_hz), 5.0f);
        EXPECT_EQ(entry.second, s.text);
    }
}

TEST(AllMode, SpotsAtTheDialFrequencyForEitherReceiverMode)
{
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {{"--dial", "7000", "--call", "N0CALL"},
         {"DX de N0CALL-#:   7000.7  DL1ABC ", "DX de N0CALL-#:   7001.5  9A3AA  "}},
        {{"--dial", "14000", "--pitch", "700"}, {"DX de SKIMMER-#: 14000.0  DL1ABC ", "DX de SKIMMER-#: 14000.8  9A3AA  "}},
    };
    for (const Case& c : cases) {
        const ProcessResult r = dahrx_all(c.args);
        ASSERT_EQ(r.exit_status, 0) << r.err;
        std::vector<std::string> spots;
        for (const std::string& line : lines_of(r.out))
            if (line.rfind("DX de ", 0) == 0)
                spots.push_back(line.substr(0, c.expected[0].size()));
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
        EXPECT_EQ(r.err, c.err) << c.args.back();
        EXPECT_EQ(r.out, "") << c.args.back();
    }
    const ProcessResult portable = dahrx_all({"--dial", "7000", "--call", "dl1abc/p-2", "--json"});
    EXPECT_EQ(portable.exit_status, 0) << portable.err;
    EXPECT_NE(portable.out.find("{\"spot\":\"DX de dl1abc/p-2-#:"), std::string::npos) << portable.out;
}

// The multi-signal decoder takes 4000 to 384000 Hz; a file outside that is
// refused with its rate, and the run fails.
TEST(AllMode, RefusesWavRatesOutsideItsRange)
{
    for (uint32_t rate_hz : {2000u, 400000u}) {
        WavLayout layout;
        layout.rate_hz = rate_hz;
        layout.data = s16_bytes(std::vector<int16_t>(1000, 0));
        const std::string path = scratch().file("rate" + std::to_string(rate_hz) + ".wav");
        write_file(path, make_wav(layout));
        const ProcessResult r = run_process({g_dahrx, "--all", "--file", path});
        EXPECT_EQ(r.exit_status, 1) << rate_hz;
        EXPECT_NE(r.err.find("--all decodes sample rates from 4000 to 384000 Hz, not " + std::to_string(rate_hz) +
                             " Hz\n"),
                  std::string::npos)
            << r.err;
    }
}

// ---- the spot server, with real clients ----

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

// Connects to 127.0.0.1:port, retrying while the program starts up.
int connect_to(int port)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
            return fd;
        close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
}

std::string read_until_closed(int fd)
{
    std::string got;
    char buffer[4096];
    for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;)
        got.append(buffer, static_cast<size_t>(n));
    close(fd);
    return got;
}

TEST(AllMode, ServesSpotsToEveryClientWhateverTheOthersDo)
{
    const int port = free_port();
    const std::string out_path = scratch().file("spots.out");
    const std::string command = g_dahrx + " --all --stdin --dial 7000 --call N0CALL --spots-port " +
                                std::to_string(port) + " > " + out_path + " 2> " + scratch().file("spots.err");
    FILE* input = popen(command.c_str(), "w");
    ASSERT_NE(input, nullptr);

    const int reader = connect_to(port);
    ASSERT_GE(reader, 0);
    const int idle = connect_to(port);  // sends nothing and reads only at the end
    const int typist = connect_to(port);  // goes away in the middle of typing its call
    ASSERT_EQ(send(typist, "N0CA", 4, 0), 4);
    close(typist);
    const int leaver = connect_to(port);  // goes away in the middle of a spot line
    std::string reader_got;
    std::thread reading([&] { reader_got = read_until_closed(reader); });
    std::thread leaving([leaver] {
        std::string got;
        char byte;
        while (got.find("DX de") == std::string::npos && recv(leaver, &byte, 1, 0) == 1)
            got += byte;
        close(leaver);
    });

    ASSERT_EQ(fwrite(band().data(), 1, band().size(), input), band().size());
    const int status = pclose(input);
    reading.join();
    leaving.join();
    EXPECT_EQ(status, 0);

    const std::regex spot("DX de N0CALL-#: +[0-9.]+ +[A-Z0-9/]+ +CW +-?[0-9]+ dB +[0-9]+ WPM CQ +[0-9]{4}Z\r");
    for (const std::string& got : {reader_got, read_until_closed(idle)}) {
        const std::vector<std::string> lines = lines_of(got);
        ASSERT_EQ(lines.size(), 3u) << got;
        EXPECT_EQ(lines[0], "dahrx CW skimmer. Please enter your call:\r");
        for (size_t i = 1; i < lines.size(); ++i)
            EXPECT_TRUE(std::regex_match(lines[i], spot)) << lines[i];
        EXPECT_NE(got.find(" DL1ABC "), std::string::npos);
        EXPECT_NE(got.find(" 9A3AA "), std::string::npos);
    }
    // Standard output carries the same spot lines.
    const std::string printed = read_file(out_path);
    EXPECT_NE(printed.find("7000.7  DL1ABC "), std::string::npos) << printed;
    EXPECT_NE(printed.find("7001.5  9A3AA "), std::string::npos) << printed;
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
