#include "words/word_post_processor.h"

#include <cstring>

#include "words/bigram_scorer.h"
#include "words/callsign_matcher.h"
#include "timing/decoded_char.h"
#include "words/ham_vocab_matcher.h"
#include "words/ngram_model.h"

namespace dahdit_internal {

namespace {

// Confidences that tell the application how a replaced character was found.
constexpr float BLANK_CONFIDENCE = 1.0f;
constexpr float VOCAB_FILL_CONFIDENCE = 0.6f;
constexpr float CALLSIGN_FILL_CONFIDENCE = 0.7f;
constexpr float DROP_ONE_CONFIDENCE = 0.65f;
constexpr float DROP_MANY_CONFIDENCE = 0.6f;
constexpr float TRIGRAM_CONFIDENCE = 0.65f;
constexpr float BIGRAM_CONFIDENCE = 0.55f;

// The trigram stage only trusts a clear winner.
constexpr float TRIGRAM_MARGIN = 1.5f;
constexpr float NO_SCORE = -1e9f;
constexpr float NO_SECOND = -1e8f;
// Below this mean pair score a word looks garbled.
constexpr float BIGRAM_IMPLAUSIBLE = 7.0f;
// Only a word holding an unreadable character or one decided below this
// confidence is repaired: a cleanly received word that is merely not in the
// vocabulary (PAUL, ANDY, RPT) is what was sent. Of the limits 0.3, 0.4, 0.5
// and 0.7 tried, 0.3 copied the real off-air clips best; on the synthetic
// benchmark the first three were alike and 0.7 worse.
constexpr float DOUBTFUL_CONFIDENCE = 0.3f;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_word_char(char c) { return is_digit(c) || (c >= 'A' && c <= 'Z') || c == '?' || c == DECODED_QUESTION_MARK; }

bool contains(const char* word, int length, bool (*test)(char))
{
    for (int i = 0; i < length; ++i)
        if (test(word[i]))
            return true;
    return false;
}

bool is_unknown(char c) { return c == '?'; }

int length_of(const char* word)
{
    int n = 0;
    while (word[n] != '\0')
        ++n;
    return n;
}

// True when the word has the callsign shape, or gets it from one digit put
// into one of its "?".
bool could_be_callsign(char* word, int length)
{
    if (is_callsign_shape(word, length))
        return true;
    for (int i = 0; i < length; ++i) {
        if (word[i] != '?')
            continue;
        for (char digit = '0'; digit <= '9'; ++digit) {
            word[i] = digit;
            const bool shaped = is_callsign_shape(word, length);
            word[i] = '?';
            if (shaped)
                return true;
        }
    }
    return false;
}

// The word without the positions in `skip` (ascending, `skip_count` of them).
int without(const char* word, int length, const int* skip, int skip_count, char* out)
{
    // Copied run by run between the skipped positions.
    int n = 0;
    int from = 0;
    for (int s = 0; s <= skip_count; ++s) {
        const int to = s < skip_count ? skip[s] : length;
        std::memcpy(out + n, word + from, static_cast<size_t>(to - from));
        n += to - from;
        from = to + 1;
    }
    out[n] = '\0';
    return n;
}

// Advances `positions` (k ascending values from 1 to length - 1) to the next
// set in lexicographic order; false after the last set.
bool next_combination(int* positions, int k, int length)
{
    for (int i = k - 1; i >= 0; --i) {
        if (positions[i] < length - k + i) {
            ++positions[i];
            for (int j = i + 1; j < k; ++j)
                positions[j] = positions[j - 1] + 1;
            return true;
        }
    }
    return false;
}

// The gathered word: text zero-terminated at `length`, one confidence per character.
struct Word {
    const char* text;
    const float* conf;
    int length;
};

// A replacement word with a confidence per character.
struct Choice {
    char word[WordPostProcessor::MAX_WORD + 1];
    float conf[WordPostProcessor::MAX_WORD];
    int length;

    bool take(const char* replacement, float confidence)
    {
        length = length_of(replacement);
        for (int i = 0; i < length; ++i) {
            word[i] = replacement[i];
            conf[i] = confidence;
        }
        return true;
    }
};

// A word holding "?": filled from the vocabulary, else completed as a callsign.
bool fill_unknowns(const Word& w, Choice& out)
{
    const int n = w.length;
    if (const char* r = HamVocabMatcher::closest(w.text, n, 1)) {
        out.length = n;
        for (int i = 0; i < n; ++i) {
            out.word[i] = r[i];
            out.conf[i] = w.text[i] == '?' ? VOCAB_FILL_CONFIDENCE : w.conf[i];
        }
        return true;
    }
    if (n < CallsignMatcher::MIN_LENGTH || n > CallsignMatcher::MAX_LENGTH)
        return false;
    char scratch[WordPostProcessor::MAX_WORD + 1];
    for (int i = 0; i <= n; ++i)
        scratch[i] = w.text[i];
    if (!could_be_callsign(scratch, n) || !CallsignMatcher::fix(w.text, n, out.word))
        return false;
    out.length = n;
    for (int i = 0; i < n; ++i) {
        const bool filled = w.text[i] == '?' && out.word[i] != '?';
        out.conf[i] = filled ? CALLSIGN_FILL_CONFIDENCE : w.conf[i];
    }
    return true;
}

// A vocabulary word found by dropping characters the decoder inserted.
bool drop_characters(const Word& w, Choice& out)
{
    const int n = w.length;
    char shorter[WordPostProcessor::MAX_WORD + 1];

    // The least confident character is the likeliest intruder.
    int order[WordPostProcessor::MAX_WORD];
    for (int i = 0; i < n; ++i) {
        int j = i;
        for (; j > 0 && w.conf[order[j - 1]] > w.conf[i]; --j)
            order[j] = order[j - 1];
        order[j] = i;
    }
    for (int i = 0; i < n; ++i) {
        const int p = order[i];
        if (p == 0)
            continue;
        const int len = without(w.text, n, &p, 1, shorter);
        const char* r = HamVocabMatcher::closest(shorter, len, 1);
        if (r != nullptr && r[0] == w.text[0])
            return out.take(r, DROP_ONE_CONFIDENCE);
    }

    // A doubled first character; the result may start differently.
    if (n >= 5 && w.text[0] == w.text[1]) {
        if (const char* r = HamVocabMatcher::closest(w.text + 1, n - 1, 1))
            return out.take(r, DROP_MANY_CONFIDENCE);
    }

    if (n < 7)
        return false;
    for (int k = 2; k <= 3; ++k) {
        if (n - k > HamVocabMatcher::LONGEST_ENTRY)
            continue;  // no entry is that long: every scan would miss
        int positions[3] = {1, 2, 3};
        do {
            const int len = without(w.text, n, positions, k, shorter);
            const char* r = HamVocabMatcher::closest(shorter, len, 1);
            if (r != nullptr && r[0] == w.text[0])
                return out.take(r, DROP_MANY_CONFIDENCE);
        } while (next_combination(positions, k, n));
    }
    return false;
}

// The vocabulary word one letter away that the language model clearly prefers.
bool pick_by_trigram(const Word& w, Choice& out)
{
    if (w.length < 4 || w.length > 10)
        return false;
    const char* best_entry = nullptr;
    float best = NO_SCORE;
    float second = NO_SCORE;
    for (const char* entry : HamVocabMatcher::VOCAB) {
        if (HamVocabMatcher::differences(entry, w.text, w.length) != 1)
            continue;
        const float s = NgramModel::score(entry, w.length);
        if (s > best) {
            second = best;
            best = s;
            best_entry = entry;
        } else if (s > second) {
            second = s;
        }
    }
    if (best_entry == nullptr || (second >= NO_SECOND && best - second < TRIGRAM_MARGIN))
        return false;
    return out.take(best_entry, TRIGRAM_CONFIDENCE);
}

// A word whose letter pairs look garbled, replaced by a vocabulary word two letters away.
bool pick_by_bigram(const Word& w, Choice& out)
{
    if (w.length < 3 || w.length > 8)
        return false;
    int pairs = 0;
    const float mean = BigramScorer::average(w.text, w.length, &pairs);
    if (pairs < 2 || mean >= BIGRAM_IMPLAUSIBLE)
        return false;
    const char* r = HamVocabMatcher::closest(w.text, w.length, 2);
    return r != nullptr && r[0] == w.text[0] && out.take(r, BIGRAM_CONFIDENCE);
}

bool has_doubtful_character(const Word& w)
{
    for (int i = 0; i < w.length; ++i)
        if (w.conf[i] < DOUBTFUL_CONFIDENCE)
            return true;
    return false;
}

// Fills `out` with the replacement for the word; false keeps the word as it is.
bool choose(const Word& w, Choice& out)
{
    if (!contains(w.text, w.length, is_unknown) && !has_doubtful_character(w))
        return false;
    bool uncertain = false;
    if (contains(w.text, w.length, is_unknown)) {
        if (fill_unknowns(w, out))
            return true;
        uncertain = true;
    }
    const bool known = HamVocabMatcher::is_known(w.text, w.length);
    const bool has_digit = contains(w.text, w.length, is_digit);
    if (!has_digit && !known && w.length >= 4 && drop_characters(w, out))
        return true;
    if (has_digit || uncertain || known)
        return false;
    return pick_by_trigram(w, out) || pick_by_bigram(w, out);
}

}  // namespace

void WordPostProcessor::feed(char ch, float confidence)
{
    if (is_word_char(ch)) {
        if (count_ >= MAX_WORD)
            return;
        question_mark_[count_] = ch == DECODED_QUESTION_MARK;
        buf_[count_] = question_mark_[count_] ? '?' : ch;
        conf_[count_] = confidence;
        ++count_;
        if (on_preview)
            on_preview(buf_, count_);
        return;
    }
    flush_word();
    if (on_char)
        on_char(ch, ch == ' ' ? BLANK_CONFIDENCE : confidence);
}

void WordPostProcessor::flush_word()
{
    const int n = count_;
    if (n == 0)
        return;
    if (on_preview)
        on_preview(buf_, 0);
    buf_[n] = '\0';
    // The matchers take "?" for a character to fill; a question mark that was
    // read is kept out of their way as a character no entry holds.
    char pattern[MAX_WORD + 1];
    for (int i = 0; i <= n; ++i)
        pattern[i] = i < n && question_mark_[i] ? DECODED_QUESTION_MARK : buf_[i];
    Choice choice;
    if (choose(Word{pattern, conf_, n}, choice))
        emit(choice.word, choice.conf, choice.length);
    else
        emit(buf_, conf_, n);
    count_ = 0;
}

void WordPostProcessor::emit(const char* word, const float* confidences, int length) const
{
    if (!on_char)
        return;
    for (int i = 0; i < length; ++i)
        on_char(word[i], confidences[i]);
}

}  // namespace dahdit_internal
