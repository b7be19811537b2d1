#include "words/ngram_model.h"

namespace dahdit_internal {

namespace {

int symbol_of(char c) { return (c >= 'A' && c <= 'Z') ? c - 'A' : NgramModel::BOUNDARY; }

// Byte-order comparison of a counted word with a terminated table word.
int compare(const char* word, int length, const char* listed)
{
    for (int i = 0; i < length; ++i) {
        const unsigned char a = static_cast<unsigned char>(word[i]);
        const unsigned char b = static_cast<unsigned char>(listed[i]);
        if (a != b)
            return a < b ? -1 : 1;  // also covers the end of `listed`
    }
    return listed[length] == '\0' ? 0 : -1;
}

float trigram(int a, int b, int c)
{
    const int index = (a * NgramModel::SYMBOLS + b) * NgramModel::SYMBOLS + c;
    return static_cast<float>(NgramModel::TRIGRAM[index]);
}

}  // namespace

int NgramModel::frequency(const char* word, int length)
{
    int low = 0;
    int high = WORD_FREQ_SIZE;
    while (low < high) {
        const int mid = low + (high - low) / 2;
        const int order = compare(word, length, WORD_FREQ[mid].word);
        if (order == 0)
            return WORD_FREQ[mid].score;
        if (order < 0)
            high = mid;
        else
            low = mid + 1;
    }
    return -1;
}

float NgramModel::score(const char* word, int length)
{
    // Each term is scaled before it is added: the table generator checks its
    // vocabulary totals with exactly this float arithmetic.
    float total = 0.0f;
    int a = BOUNDARY;
    int b = BOUNDARY;
    for (int i = 0; i <= length; ++i) {
        const int c = i < length ? symbol_of(word[i]) : BOUNDARY;
        total += trigram(a, b, c) * LOG_STEP;
        a = b;
        b = c;
    }
    const int freq = frequency(word, length);
    if (freq >= 0)
        total += static_cast<float>(freq) / 255.0f * FREQ_BONUS;
    return total;
}

}  // namespace dahdit_internal
