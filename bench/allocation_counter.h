// Counts every heap allocation in the benchmark process, so a timed loop
// can prove that it made none (hosts decode inside real-time callbacks).
#pragma once

#include <benchmark/benchmark.h>

// Allocations made by the process so far.
long allocation_count();

// Records the allocations made since `before` as a counter; when any were
// made, marks the run as failed with `what` ("the decoder allocated").
void report_allocations(benchmark::State& state, long before, const char* what);
