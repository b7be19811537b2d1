// Cost of ending a word in the post-processor. An unknown 32-character word
// with no match runs every repair search to the end; a 14-character one is the
// longest whose three-character deletions still reach the vocabulary scans.
// Neither may allocate.
#include "words/word_post_processor.h"

#include "allocation_counter.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

using dahdit_internal::WordPostProcessor;

void flush_unknown_word(benchmark::State& state, const char* word)
{
    WordPostProcessor wpp;
    long emitted = 0;
    wpp.on_char = [&emitted](char, float) { ++emitted; };
    wpp.on_preview = [](const char*, int) {};
    const int length = static_cast<int>(std::strlen(word));

    const long before = allocation_count();
    for (auto _ : state) {
        for (int i = 0; i < length; ++i)
            wpp.feed(word[i], 0.9f);
        wpp.flush_word();
    }
    report_allocations(state, before, "the post-processor allocated");
    if (emitted != static_cast<long>(state.iterations()) * length)
        state.SkipWithError("the word was changed; it must pass through every stage unmatched");
}

void BM_FlushUnknown32(benchmark::State& state)
{
    flush_unknown_word(state, "QWXZJQWXZJQWXZJQWXZJQWXZJQWXZJQW");
}
BENCHMARK(BM_FlushUnknown32);

void BM_FlushUnknown14(benchmark::State& state) { flush_unknown_word(state, "QWXZJQWXZJQWXZ"); }
BENCHMARK(BM_FlushUnknown14);

}  // namespace
