// Cost of the band map's multi-signal decoder on the window's 48000 Hz
// capture: one 40 ms block pushed through the decoder and the spot finder,
// with 0 to 15 stations calling CQ across 300-2700 Hz. A block's time over
// the 40 ms of audio it stands for is the share of one core it takes.
#include "multi_decoder_controller.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <vector>

namespace {

constexpr float kRateHz = 48000.0f;
constexpr int kBlockSamples = 1920;  // 40 ms
constexpr int kBandSamples = 20 * 48000;

std::vector<float> band(int stations) {
    std::vector<float> mix(kBandSamples);
    unsigned seed = 12345u;
    for (float& v : mix) {
        seed = seed * 1664525u + 1013904223u;
        v = 0.05f * (static_cast<float>(seed >> 8) / 16777216.0f - 0.5f);
    }
    for (int n = 0; n < stations; ++n) {
        dahdit_tx_config_t config = dahdit_tx_default_config();
        config.sample_rate = kRateHz;
        config.freq = 300.0f + 160.0f * static_cast<float>(n);
        config.wpm = 18 + 2 * (n % 8);
        config.amplitude = 0.1f;
        char text[64];
        std::snprintf(text, sizeof text, "CQ CQ DE K%dABC K%dABC K", n % 10, n % 10);
        float* samples = nullptr;
        int count = 0;
        if (dahdit_encode(text, &config, &samples, &count) != 0)
            continue;
        // Staggered starts, each call repeated to the end of the band.
        for (int at = 4800 * n, i = 0; at < kBandSamples; ++at, i = (i + 1) % count)
            mix[static_cast<size_t>(at)] += samples[i];
        dahdit_free(samples);
    }
    return mix;
}

void BM_MultiDecoderBlock(benchmark::State& state) {
    const std::vector<float> audio = band(static_cast<int>(state.range(0)));
    MultiDecoderController multi(nullptr);
    multi.start(kRateHz);
    int position = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        multi.pushSamples(audio.data() + position, kBlockSamples);
        position = (position + kBlockSamples) % (kBandSamples - kBlockSamples);
    }
    const double secondsPerBlock =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
        static_cast<double>(state.iterations());
    state.counters["core_pct"] = 100.0 * secondsPerBlock / 0.040;
    state.counters["signals"] = multi.signalCount();
}

}  // namespace

BENCHMARK(BM_MultiDecoderBlock)->Arg(0)->Arg(5)->Arg(15)->MinTime(3.0);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
