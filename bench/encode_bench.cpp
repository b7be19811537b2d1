// Throughput of the one-shot encoder on a QSO-sized text at 44100 Hz, and
// its cost on texts full of unclosed '<', which must grow linearly.
#include "dahdit.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// A typical exchange, repeated to 1000 characters.
std::string qso_text()
{
    const std::string exchange =
        "CQ CQ DE W1AW W1AW K W1AW DE DL1ABC GM OM UR RST 599 5NN NAME HANS QTH BERLIN "
        "HW? <AR> DL1ABC DE W1AW R TNX FER CALL RIG IC7300 PWR 100W ANT DIPOLE WX SUNNY 22C <BT> ";
    std::string text;
    while (text.size() < 1000)
        text += exchange;
    text.resize(1000);
    return text;
}

void BM_EncodeQso(benchmark::State& state)
{
    const std::string text = qso_text();
    const dahdit_tx_config_t config = dahdit_tx_default_config();
    int64_t total_samples = 0;
    for (auto _ : state) {
        float* samples = nullptr;
        int count = 0;
        if (dahdit_encode(text.c_str(), &config, &samples, &count) != 0) {
            state.SkipWithError("dahdit_encode failed");
            break;
        }
        benchmark::DoNotOptimize(samples);
        dahdit_free(samples);
        total_samples += count;
    }
    state.counters["samples_per_s"] =
        benchmark::Counter(static_cast<double>(total_samples), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EncodeQso)->Unit(benchmark::kMillisecond);

// "E", then state.range(0) unclosed '<', then "E": the brackets render to one
// short gap, so the time is the bracket scan alone (per character, flat
// across sizes when linear).
void BM_EncodeUnclosedBrackets(benchmark::State& state)
{
    const std::string text = "E" + std::string(static_cast<size_t>(state.range(0)), '<') + "E";
    const dahdit_tx_config_t config = dahdit_tx_default_config();
    for (auto _ : state) {
        float* samples = nullptr;
        int count = 0;
        if (dahdit_encode(text.c_str(), &config, &samples, &count) != 0) {
            state.SkipWithError("dahdit_encode failed");
            break;
        }
        dahdit_free(samples);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_EncodeUnclosedBrackets)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
