// Cost of one character decision at its worst (eight elements, so 128
// drop-out masks) and of feeding one element; both must not allocate.
#include "timing_classifier.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long> allocations{0};
}  // namespace

// Counts every allocation in the process, so a loop can prove it made none.
// All replacements stay out of line: inlined, GCC pairs malloc() with delete
// and warns.
__attribute__((noinline)) void* operator new(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using dahdit_internal::TimingClassifier;

void report_allocations(benchmark::State& state, long before)
{
    const long made = allocations.load() - before;
    state.counters["allocations"] = static_cast<double>(made);
    if (made != 0)
        state.SkipWithError("the classifier allocated");
}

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
    const long before = allocations.load();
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
    report_allocations(state, before);
}
BENCHMARK(BM_EmitCharEightElements);

// One mark and its element gap: two histogram updates.
void BM_MarkAndSpace(benchmark::State& state)
{
    TimingClassifier c = learned_classifier();
    c.minimum_dit_ms = 20.0f;
    const long before = allocations.load();
    bool dah = false;
    for (auto _ : state) {
        c.on_mark(dah ? 180.0f : 60.0f);
        c.on_space(60.0f);
        if (c.element_count == 8)
            c.element_count = 0;
        dah = !dah;
    }
    report_allocations(state, before);
}
BENCHMARK(BM_MarkAndSpace);

}  // namespace
