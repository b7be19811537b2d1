// Cost of one character decision at its worst (eight elements, so 128
// drop-out masks) and of feeding one element; both must not allocate.
#include "timing/timing_classifier.h"

#include "allocation_counter.h"

#include <benchmark/benchmark.h>

namespace {

using dahdit_internal::TimingClassifier;

// A learned 20 WPM model with the gap model on: the drop-out search runs.
TimingClassifier learned_classifier()
{
    TimingClassifier c;
    c.mark_histogram.seed(60.0f);
    c.mark_histogram.count = 50;
    c.gap_model = true;
    c.on_char = [](char ch, float confidence) {
        benchmark::DoNotOptimize(ch);
        benchmark::DoNotOptimize(confidence);
    };
    return c;
}

void BM_EmitCharEightElements(benchmark::State& state)
{
    TimingClassifier c = learned_classifier();
    const float durations[8] = {62, 175, 58, 60, 190, 57, 64, 181};
    const float gaps[8] = {55, 40, 61, 12, 58, 63, 48, 0};
    const long before = allocation_count();
    for (auto _ : state) {
        for (int i = 0; i < 8; ++i) {
            c.elements[i] = durations[i] < 120.0f ? '.' : '-';
            c.element_durations_ms[i] = durations[i];
            c.element_gaps_ms[i] = gaps[i];
        }
        c.element_count = 8;
        c.emit_char(1.0f);
        benchmark::DoNotOptimize(c.newer.ch);
    }
    report_allocations(state, before, "the classifier allocated");
}
BENCHMARK(BM_EmitCharEightElements);

// One mark and its element gap: two histogram updates.
void BM_MarkAndSpace(benchmark::State& state)
{
    TimingClassifier c = learned_classifier();
    c.minimum_dit_ms = 20.0f;
    const long before = allocation_count();
    bool dah = false;
    for (auto _ : state) {
        c.on_mark(dah ? 180.0f : 60.0f);
        c.on_space(60.0f);
        if (c.element_count == 8)
            c.element_count = 0;
        dah = !dah;
    }
    report_allocations(state, before, "the classifier allocated");
}
BENCHMARK(BM_MarkAndSpace);

}  // namespace
