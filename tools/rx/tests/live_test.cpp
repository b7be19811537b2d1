// Live capture through a real PulseAudio server: dahtx audio is played into
// the null sink cw_null while dahrx records its monitor source. Runs under
// tools/testenv/with_audio.sh, which starts the server and exports its
// environment.
#include "rx_test_env.h"
#include "udp_receiver.h"

#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <regex>

std::string g_dahrx;
std::string g_dahtx;
std::string g_paplay;

namespace {

using Clock = std::chrono::steady_clock;

TEST(LiveCapture, ListsThePulseDevicesWithRateAndChannels)
{
    const ProcessResult r = run_process({g_dahrx, "--list-devices"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out.rfind("Available audio input devices:\n", 0), 0u) << r.out;
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\n  \\[\\d+\\] pulse \\(\\d+ Hz, \\d+ ch\\)\n")))
        << r.out;
    // The device scan's failed probes (no JACK server, ALSA cards absent)
    // are no news to the user.
    EXPECT_EQ(r.err, "");
}

// Plays the file once "Listening on:" has appeared, then stops dahrx with
// SIGINT shortly after the audio ended. The decoder never ends a run with a
// space or line feed, so the last datagram and the closing line feed can
// only come from the end-of-run steps.
struct LiveRun {
    ProcessResult result;
    std::vector<std::string> datagrams_before_stop;
};

LiveRun capture_while_playing(const std::vector<std::string>& args, const std::string& wav,
                              UdpReceiver& receiver)
{
    LiveRun run;
    bool played = false;
    Clock::time_point stop_at{};
    ProcessOptions options;
    options.stdin_pipe = false;
    options.timeout_ms = 30000;
    options.interrupt_when = [&](const std::string& err) {
        if (!played && err.find("Listening on:") != std::string::npos) {
            const ProcessResult play = run_process({g_paplay, "-d", "cw_null", wav});
            EXPECT_EQ(play.exit_status, 0) << play.err;
            played = true;
            stop_at = Clock::now() + std::chrono::milliseconds(600);
        }
        if (!played || Clock::now() < stop_at)
            return false;
        run.datagrams_before_stop = receiver.take();
        return true;
    };
    std::vector<std::string> argv{g_dahrx};
    argv.insert(argv.end(), args.begin(), args.end());
    run.result = run_process(argv, options);
    return run;
}

TEST(LiveCapture, DecodesPlayedAudioAndFinishesTheRunOnInterrupt)
{
    const std::string wav = scratch().file("cq.wav");
    // A one-dit word first lets the decoder learn the speed before CQ.
    ASSERT_EQ(run_process({g_dahtx, "--text", "E CQ TEST", "--rate", "48000", "--output", wav}).exit_status, 0);
    UdpReceiver receiver;
    // Key-down decisions: they still hold the last word when the stop comes,
    // which only the end-of-run steps give out. Soft decisions give it at
    // the pause after it.
    const LiveRun run =
        capture_while_playing({"--device", "puls", "--hard", "--udp", receiver.target()}, wav, receiver);

    EXPECT_EQ(run.result.exit_status, 0);
    EXPECT_TRUE(std::regex_search(run.result.err,
                                  std::regex("Listening on: pulse @ \\d+ Hz\\. Ctrl\\+C to stop\\.\n"
                                             "Auto-detecting CW tone \\(200–2000 Hz\\)\n")))
        << run.result.err;
    // The closing line feed is written only by the end-of-run steps.
    EXPECT_EQ(run.result.out, "E CQ TEST\n");
    EXPECT_EQ(run.datagrams_before_stop, (std::vector<std::string>{"E", "CQ"}));
    EXPECT_EQ(receiver.take(), std::vector<std::string>{"TEST"});
}

// Without arguments and with a terminal on standard input, dahrx listens on
// the default input device.
TEST(LiveCapture, NoArgumentsFromATerminalCaptureTheDefaultInput)
{
    int master = -1, terminal = -1;
    ASSERT_EQ(openpty(&master, &terminal, nullptr, nullptr, nullptr), 0);
    ProcessOptions options;
    options.stdin_fd = terminal;
    options.timeout_ms = 20000;
    options.interrupt_when = [](const std::string& err) {
        return err.find("Auto-detecting") != std::string::npos;
    };
    const ProcessResult r = run_process({g_dahrx}, options);
    close(master);
    close(terminal);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_TRUE(std::regex_search(r.err, std::regex("Listening on: default @ \\d+ Hz\\. Ctrl\\+C to stop\\.\n")))
        << r.err;
}

// An unmatched name falls back to the default input without a message.
TEST(LiveCapture, UnmatchedDeviceNameUsesTheDefaultInput)
{
    ProcessOptions options;
    options.stdin_pipe = false;
    options.timeout_ms = 20000;
    options.interrupt_when = [](const std::string& err) {
        return err.find("Locked to") != std::string::npos;
    };
    const ProcessResult r = run_process({g_dahrx, "--device", "No Such Card", "--freq", "650"}, options);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_TRUE(std::regex_search(r.err, std::regex("Listening on: default @ \\d+ Hz\\. Ctrl\\+C to stop\\.\n"
                                                    "Locked to 650 Hz\n")))
        << r.err;
    EXPECT_EQ(r.out, "");
}

// With the tone search off the decoder listens on 800 Hz, and says so.
TEST(LiveCapture, NoAfcWithoutFrequencyAnnouncesTheFixedTone)
{
    ProcessOptions options;
    options.stdin_pipe = false;
    options.timeout_ms = 20000;
    options.interrupt_when = [](const std::string& err) {
        return err.find("Locked to") != std::string::npos || err.find("Auto-detecting") != std::string::npos;
    };
    const ProcessResult r = run_process({g_dahrx, "--device", "puls", "--no-afc"}, options);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_NE(r.err.find("Locked to 800 Hz\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Auto-detecting"), std::string::npos) << r.err;
}

// "export NAME=value" lines from start_audio.sh; its paths need no unquoting.
std::vector<std::pair<std::string, std::string>> audio_env(const std::string& exports)
{
    std::vector<std::pair<std::string, std::string>> env;
    const std::regex line("export ([A-Z_]+)=([^\n]*)\n");
    for (std::sregex_iterator it(exports.begin(), exports.end(), line), end; it != end; ++it)
        env.emplace_back((*it)[1].str(), (*it)[2].str());
    return env;
}

// The audio server goes away under a running dahrx: it must say so and fail,
// not listen to nothing for ever. The test starts a server of its own, so the
// shared one stays up for the other tests.
TEST(LiveCapture, AudioServerGoneEndsTheRunWithAnError)
{
    const std::string dir = scratch().file("vanishing-server");
    const ProcessResult started = run_process({TESTENV_DIR "/start_audio.sh", dir});
    ASSERT_EQ(started.exit_status, 0) << started.err;
    const std::string log = scratch().file("lost.log");
    bool stopped = false;
    ProcessOptions options;
    options.stdin_pipe = false;
    options.timeout_ms = 20000;
    options.env = audio_env(started.out);
    options.interrupt_when = [&](const std::string& err) {
        if (!stopped && err.find("Listening on:") != std::string::npos) {
            EXPECT_EQ(run_process({TESTENV_DIR "/stop_audio.sh", dir}).exit_status, 0);
            stopped = true;
        }
        return false;
    };
    const ProcessResult r = run_process({g_dahrx, "--device", "puls", "--log", log}, options);
    run_process({TESTENV_DIR "/stop_audio.sh", dir});
    EXPECT_TRUE(stopped);
    EXPECT_EQ(r.exit_status, 1) << r.err;
    // PortAudio may go on complaining on standard error after the message.
    EXPECT_TRUE(std::regex_search(r.err, std::regex("\nAudio input lost: [^\n]+\n"))) << r.err.substr(0, 4000);
}

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s DAHRX DAHTX PAPLAY\n", argv[0]);
        return 2;
    }
    g_dahrx = argv[1];
    g_dahtx = argv[2];
    g_paplay = argv[3];
    return RUN_ALL_TESTS();
}
