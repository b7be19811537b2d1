// What the one-shot encoder asks of the heap: a text too long is refused
// before anything is rendered, and a text that fits is rendered straight into
// the array handed to the caller, never into a growing buffer first.
#include "dahdit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<size_t> largest_request{0};
// Requests above this fail, so even a wrong encoder cannot take the machine's
// memory while the test watches it.
constexpr size_t REFUSED_ABOVE = size_t{256} << 20;

}  // namespace

// The replacements stay out of line: inlined, GCC pairs malloc() with delete
// and warns.
__attribute__((noinline)) void* operator new(std::size_t size)
{
    size_t seen = largest_request.load();
    while (size > seen && !largest_request.compare_exchange_weak(seen, size)) {
    }
    if (size <= REFUSED_ABOVE)
        if (void* p = std::malloc(size ? size : 1))
            return p;
    throw std::bad_alloc();
}
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

struct MemoryCase {
    const char* name;
    const char* text;
    float sample_rate;
    int wpm;
    bool fits;
};

class EncodeMemory : public ::testing::TestWithParam<MemoryCase> {};

TEST_P(EncodeMemory, NoBufferBesidesTheResult)
{
    const MemoryCase& c = GetParam();
    dahdit_tx_config_t config = dahdit_tx_default_config();
    config.sample_rate = c.sample_rate;
    config.wpm = c.wpm;
    // The table and other one-time set-up stay outside the count.
    const dahdit_tx_config_t defaults = dahdit_tx_default_config();
    float* warm = nullptr;
    int warm_count = 0;
    ASSERT_EQ(dahdit_encode("E", &defaults, &warm, &warm_count), 0);
    dahdit_free(warm);

    largest_request = 0;
    float* samples = nullptr;
    int count = -7;
    const int result = dahdit_encode(c.text, &config, &samples, &count);
    EXPECT_LT(largest_request.load(), size_t{64} << 10);
    if (c.fits) {
        ASSERT_EQ(result, 0);
        EXPECT_GT(count, 1000000);
        dahdit_free(samples);
    } else {
        EXPECT_EQ(result, -1);
        EXPECT_EQ(samples, nullptr);
        EXPECT_EQ(count, -7);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EncodeMemory,
    ::testing::Values(
        // 6 MB of samples, rendered once.
        MemoryCase{"fits", "PARIS PARIS PARIS", 44100.0f, 5, true},
        // A dot of 3.6e8 samples: the first tone alone would take 1.4 GB,
        // and the whole text does not fit an int count.
        MemoryCase{"too_long_in_one_dot", "E", 3e8f, 1, false},
        // Many ordinary characters whose sum passes the limit.
        MemoryCase{"too_long_in_sum", "EEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEE", 2e7f, 1, false}),
    [](const ::testing::TestParamInfo<MemoryCase>& info) { return std::string(info.param.name); });

}  // namespace
