// The amateur-radio vocabulary and the ordinary words that are never replaced.
#pragma once

namespace dahdit_internal {

class HamVocabMatcher {
public:
    static constexpr int VOCAB_SIZE = 272;
    static constexpr int GUARD_WORDS_SIZE = 237;

    // Order matters: searches take the first best match.
    static const char* const VOCAB[VOCAB_SIZE];
    static const char* const GUARD_WORDS[GUARD_WORDS_SIZE];

    // No entry is longer, so longer words need no scan.
    static constexpr int LONGEST_ENTRY = 11;

    // Positions where the word holds something other than "?" and differs
    // from the entry; -1 when the entry is not `length` characters long.
    static int differences(const char* entry, const char* word, int length);

    // The first vocabulary entry of `length` characters with the fewest
    // differences (a "?" in the word matches anything), if at most
    // `max_differences`; nullptr otherwise.
    static const char* closest(const char* word, int length, int max_differences);

    // True when a vocabulary or guard entry agrees with the word at every
    // position that is not "?".
    static bool is_known(const char* word, int length);
};

}  // namespace dahdit_internal
