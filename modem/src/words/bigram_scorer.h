// Letter-pair plausibility: a cheap test for words no real text would hold.
#pragma once

namespace dahdit_internal {

class BigramScorer {
public:
    // Score 1..15 of a letter pair at (first - 'A') * 26 + (second - 'A').
    static const unsigned char TABLE[26 * 26];

    // Only the first characters are looked at: a long word is judged by its start.
    static constexpr int MAX_CHARS = 8;

    // Mean pair score over the consecutive letter pairs among the first
    // MAX_CHARS characters; `pair_count` receives the number of pairs counted.
    // 0 when no pair was counted.
    static float average(const char* word, int length, int* pair_count);
};

}  // namespace dahdit_internal
