// Letter-trigram language model with word frequencies, used to choose between
// vocabulary words that are one letter away from a damaged word.
#pragma once

namespace dahdit_internal {

class NgramModel {
public:
    static constexpr int SYMBOLS = 27;  // "A".."Z", then the word boundary
    static constexpr int BOUNDARY = 26;
    static constexpr int TRIGRAM_SIZE = SYMBOLS * SYMBOLS * SYMBOLS;
    // One table unit in natural-log probability.
    static constexpr float LOG_STEP = 0.06389939f;
    static constexpr int WORD_FREQ_SIZE = 2000;
    // Full weight of the frequency bonus, reached by a score of 255.
    static constexpr float FREQ_BONUS = 3.0f;

    struct WordFreq {
        const char* word;
        unsigned char score;  // 0..255, higher is more frequent
    };

    // Quantised log-probability of symbol c after a, b at a * 729 + b * 27 + c.
    static const signed char TRIGRAM[TRIGRAM_SIZE];
    // Sorted in byte order, for bisection.
    static const WordFreq WORD_FREQ[WORD_FREQ_SIZE];

    // Frequency score of the word, or -1 when it is not listed.
    static int frequency(const char* word, int length);

    // Log-likelihood of the word between boundaries plus its frequency bonus;
    // characters other than letters count as a boundary.
    static float score(const char* word, int length);
};

}  // namespace dahdit_internal
