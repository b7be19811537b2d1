// dahtx --play through a real PulseAudio null sink, recorded from its monitor.
// Runs under tools/testenv/with_audio.sh, which provides the server.
#include "process_runner.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <thread>
#include <vector>

using testenv::BackgroundProcess;
using testenv::ProcessResult;
using testenv::TempDir;
using testenv::read_file;
using testenv::run_process;

namespace {

constexpr float RECORD_RATE_HZ = 48000.0f;
constexpr int BLOCK_SAMPLES = 240;  // 5 ms envelope blocks

std::vector<float> floats_of(const std::string& raw)
{
    std::vector<float> out(raw.size() / sizeof(float));
    std::memcpy(out.data(), raw.data(), out.size() * sizeof(float));
    return out;
}

double goertzel_power(const float* x, size_t n, double hz)
{
    const double coeff = 2.0 * std::cos(2.0 * M_PI * hz / static_cast<double>(RECORD_RATE_HZ));
    double s1 = 0.0, s2 = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double s0 = static_cast<double>(x[i]) + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - coeff * s1 * s2;
}

struct Keying {
    int marks = 0;
    double keyed_ms = 0.0;  // total key-down time
    double span_ms = 0.0;   // first key-down to last key-up
    size_t first = 0, last = 0;  // sample range of the span
};

// Key-down wherever a 5 ms block's RMS exceeds half the loudest block's.
Keying measure_keying(const std::vector<float>& x)
{
    std::vector<double> rms;
    for (size_t start = 0; start + BLOCK_SAMPLES <= x.size(); start += BLOCK_SAMPLES) {
        double sum = 0.0;
        for (size_t i = start; i < start + BLOCK_SAMPLES; ++i)
            sum += static_cast<double>(x[i]) * static_cast<double>(x[i]);
        rms.push_back(std::sqrt(sum / BLOCK_SAMPLES));
    }
    double loudest = 0.0;
    for (double r : rms)
        loudest = std::max(loudest, r);
    // A loaded machine can drop a few milliseconds of playback; a key-up this
    // short is such a drop-out inside one mark, not a gap (the shortest gap
    // sent here is one 60 ms dot).
    constexpr long DROPOUT_BLOCKS = 4;
    Keying k;
    long first_block = -1, last_block = -1;
    int keyed_blocks = 0;
    for (size_t b = 0; b < rms.size(); ++b) {
        if (!(loudest > 0.0 && rms[b] > 0.5 * loudest))
            continue;
        if (last_block < 0 || static_cast<long>(b) - last_block > DROPOUT_BLOCKS)
            ++k.marks;
        ++keyed_blocks;
        if (first_block < 0)
            first_block = static_cast<long>(b);
        last_block = static_cast<long>(b);
    }
    const double block_ms = 1000.0 * BLOCK_SAMPLES / static_cast<double>(RECORD_RATE_HZ);
    k.keyed_ms = keyed_blocks * block_ms;
    if (first_block >= 0) {
        k.span_ms = static_cast<double>(last_block - first_block + 1) * block_ms;
        k.first = static_cast<size_t>(first_block) * BLOCK_SAMPLES;
        k.last = static_cast<size_t>(last_block + 1) * BLOCK_SAMPLES;
    }
    return k;
}

TEST(DahtxPlay, PlaysTheKeyedToneOnTheDefaultDevice)
{
    ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr) << "run this test through tools/testenv/with_audio.sh";
    TempDir dir;
    const std::string recording = dir.file("monitor.f32");
    const std::string wav = dir.file("not-written.wav");

    BackgroundProcess recorder({PAREC_PATH, "--latency-msec=10", "-d", "cw_rx", "--raw", "--format=float32le",
                                "--rate=48000", "--channels=1"},
                               recording);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    // "TEST" at 20 WPM: marks 3+1+1+1+1+3 dots long, 21 dots from first key-down to last key-up.
    const ProcessResult played =
        run_process({DAHTX_PATH, "--play", "--text", "TEST", "--wpm", "20", "--freq", "700", "--output", wav});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    recorder.stop();

    ASSERT_EQ(played.exit_status, 0) << played.err;
    // The report line alone: the device scan's failed probes (no JACK
    // server, say) are no news to the user.
    EXPECT_TRUE(std::regex_match(played.err, std::regex("Encoded: [^\n]+\n"))) << played.err;
    EXPECT_EQ(played.out, "");
    struct stat st{};
    EXPECT_NE(stat(wav.c_str(), &st), 0) << "--output must be ignored with --play";

    const std::vector<float> x = floats_of(read_file(recording));
    ASSERT_GT(x.size(), static_cast<size_t>(RECORD_RATE_HZ)) << "the recorder captured almost nothing";
    const Keying k = measure_keying(x);
    EXPECT_EQ(k.marks, 6);
    EXPECT_NEAR(k.keyed_ms, 600.0, 90.0);
    EXPECT_NEAR(k.span_ms, 1260.0, 189.0);

    double best_hz = 0.0, best_power = -1.0;
    for (double hz = 500.0; hz <= 900.0; hz += 1.0) {
        const double p = goertzel_power(x.data() + k.first, k.last - k.first, hz);
        if (p > best_power) {
            best_power = p;
            best_hz = hz;
        }
    }
    EXPECT_NEAR(best_hz, 700.0, 10.0);
    std::printf("recorded %d marks, %.0f ms keyed, %.0f ms span, tone %.0f Hz\n", k.marks, k.keyed_ms, k.span_ms,
                best_hz);
}

// The rise of the recording's first element: milliseconds from 10 % to 90 %
// of its held level, and the element's length between its 50 % points. The
// level is the loudest sample over the last tone period.
struct FirstElement {
    double rise_ms = 0.0;
    double length_ms = 0.0;
};

FirstElement measure_first_element(const std::vector<float>& x, double tone_hz)
{
    const size_t period = static_cast<size_t>(static_cast<double>(RECORD_RATE_HZ) / tone_hz) + 1;
    std::vector<float> env(x.size(), 0.0f);
    for (size_t i = 0; i < x.size(); ++i)
        for (size_t j = i + 1 > period ? i + 1 - period : 0; j <= i; ++j)
            env[i] = std::max(env[i], std::fabs(x[j]));
    float peak = 0.0f;
    for (float e : env)
        peak = std::max(peak, e);
    auto first_at = [&](size_t from, float level, bool above) {
        size_t i = from;
        while (i < env.size() && (env[i] > level) != above)
            ++i;
        return i;
    };
    const size_t low = first_at(0, 0.1f * peak, true);
    const size_t high = first_at(low, 0.9f * peak, true);
    const size_t half_up = first_at(0, 0.5f * peak, true);
    const size_t half_down = first_at(high, 0.5f * peak, false);
    const double ms_per_sample = 1000.0 / static_cast<double>(RECORD_RATE_HZ);
    // The envelope holds each peak for one period: the fall shows that late.
    return {static_cast<double>(high - low) * ms_per_sample,
            (static_cast<double>(half_down - half_up) - static_cast<double>(period)) * ms_per_sample};
}

// A sound server cuts the start of a new stream; the silent lead must take
// that cut, so the first element keeps its shaped rise and its length.
TEST(DahtxPlay, FirstElementKeepsItsRise)
{
    ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr) << "run this test through tools/testenv/with_audio.sh";
    TempDir dir;
    const std::string recording = dir.file("monitor.f32");
    BackgroundProcess recorder({PAREC_PATH, "--latency-msec=10", "-d", "cw_rx", "--raw", "--format=float32le",
                                "--rate=48000", "--channels=1"},
                               recording);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // T at 20 WPM: one 180 ms dash with 5 ms raised-cosine edges (10-90 % in 3 ms).
    const ProcessResult played = run_process({DAHTX_PATH, "--play", "--text", "T", "--freq", "700"});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    recorder.stop();
    ASSERT_EQ(played.exit_status, 0) << played.err;

    const FirstElement first = measure_first_element(floats_of(read_file(recording)), 700.0);
    std::printf("first element: rise %.2f ms, length %.2f ms\n", first.rise_ms, first.length_ms);
    EXPECT_GT(first.rise_ms, 2.2);
    EXPECT_LT(first.rise_ms, 3.8);
    EXPECT_NEAR(first.length_ms, 180.0 - 5.0, 1.5);  // 50 % to 50 %: one rise shorter
}

}  // namespace
