/*
 * Replaces global operator new with a counting one; a benchmark takes the count before its loop,
 * and report_allocations fails the run if it has moved.
 */
#include "allocation_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long> allocations{0};
}  // namespace

// The replacements stay out of line: inlined, GCC pairs malloc() with delete
// and warns.
__attribute__((noinline)) void* operator new(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would throw here, so zero asks for one byte.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept { std::free(p); }

long allocation_count()
{
    return allocations.load(std::memory_order_relaxed);
}

void report_allocations(benchmark::State& state, long before, const char* what)
{
    // Read first, as adding the counter entry below may itself allocate.
    const long made = allocation_count() - before;
    state.counters["allocations"] = static_cast<double>(made);
    if (made != 0)
        state.SkipWithError(what);
}
