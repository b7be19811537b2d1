// Receive throughput: seconds of audio decoded per CPU second, default
// configuration, for the usual input rates, with the tone search on (no tone
// set, the default) and off, and searching the wider range the programs use.
// The decoder must also run without allocating, since hosts push from
// real-time audio callbacks.
#include "dahdit.h"

#include "allocation_counter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr float AUDIO_SECONDS = 10.0f;
// The search range dahrx and tarvik use.
constexpr float WIDE_MIN_HZ = 200.0f;
constexpr float WIDE_MAX_HZ = 2000.0f;

// Keyed CW at 20 WPM in white noise at +10 dB, as a capture callback sees it.
std::vector<float> noisy_cw(float rate_hz)
{
    dahdit_tx_config_t tx = dahdit_tx_default_config();
    tx.sample_rate = rate_hz;
    tx.amplitude = 0.5f;
    float* samples = nullptr;
    int count = 0;
    dahdit_encode("CQ CQ DE W1AW W1AW K PARIS PARIS PARIS", &tx, &samples, &count);
    std::vector<float> x(static_cast<size_t>(AUDIO_SECONDS * rate_hz), 0.0f);
    for (size_t i = 0; i < x.size() && i < static_cast<size_t>(count); ++i)
        x[i] = samples[i];
    dahdit_free(samples);
    std::mt19937 generator(1);
    std::normal_distribution<float> noise(0.0f, 0.11f);
    for (float& v : x)
        v += noise(generator);
    return x;
}

void decode(benchmark::State& state, bool soft)
{
    const float rate_hz = static_cast<float>(state.range(0));
    const int block = static_cast<int>(state.range(1));
    const std::vector<float> x = noisy_cw(rate_hz);
    dahdit_config_t config = dahdit_default_config();
    config.sample_rate = rate_hz;
    config.afc = static_cast<int32_t>(state.range(2));
    if (state.range(3) != 0) {
        config.tone_freq_min = WIDE_MIN_HZ;
        config.tone_freq_max = WIDE_MAX_HZ;
    }
    config.soft_decoding = soft ? 1 : 0;
    dahdit* d = dahdit_create(&config);
    const long before = allocation_count();
    for (auto _ : state) {
        for (size_t start = 0; start < x.size(); start += static_cast<size_t>(block)) {
            const int n = static_cast<int>(std::min(x.size() - start, static_cast<size_t>(block)));
            dahdit_push(d, x.data() + start, n);
        }
        benchmark::ClobberMemory();
    }
    report_allocations(state, before, "the decoder allocated");
    state.counters["audio_s_per_cpu_s"] =
        benchmark::Counter(static_cast<double>(AUDIO_SECONDS) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
    dahdit_destroy(d);
}

void BM_Decode(benchmark::State& state) { decode(state, false); }
// The same with soft decisions.
void BM_DecodeSoft(benchmark::State& state) { decode(state, true); }

}  // namespace

// Rates 8000, 44100 and 48000 Hz; blocks of 512 samples, as capture delivers;
// afc 1 searches for the tone, and wide 1 searches 200-2000 Hz instead of
// the library's default range.
BENCHMARK(BM_Decode)
    ->ArgNames({"rate", "block", "afc", "wide"})
    ->Args({8000, 512, 0, 0})
    ->Args({8000, 512, 1, 0})
    ->Args({8000, 512, 1, 1})
    ->Args({44100, 512, 0, 0})
    ->Args({44100, 512, 1, 0})
    ->Args({48000, 512, 0, 0})
    ->Args({48000, 512, 1, 0})
    ->Args({48000, 512, 1, 1})
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_DecodeSoft)
    ->ArgNames({"rate", "block", "afc", "wide"})
    ->Args({8000, 512, 0, 0})
    ->Args({8000, 512, 1, 0})
    ->Args({8000, 512, 1, 1})
    ->Args({48000, 512, 0, 0})
    ->Args({48000, 512, 1, 0})
    ->Args({48000, 512, 1, 1})
    ->Unit(benchmark::kMillisecond);
