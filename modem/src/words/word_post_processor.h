// Last receive stage: gathers a word, previews it, and repairs damaged words
// with the vocabulary, the callsign completer and the language models.
#pragma once

#include <functional>

namespace dahdit_internal {

class WordPostProcessor {
public:
    static constexpr int MAX_WORD = 32;

    // One character from the classifier; separators end the word.
    void feed(char ch, float confidence);

    // Ends the word being gathered (if any) and passes it on, repaired or not.
    void flush_word();

    // Drops a half-gathered word without passing it on (decoder reset).
    void clear_word() { count_ = 0; }

    // Bound once by the decoder; an empty function is simply not called.
    std::function<void(char, float)> on_char;
    // The pointer is the word buffer, not zero-terminated; length 0 clears the preview.
    std::function<void(const char*, int)> on_preview;

private:
    void emit(const char* word, const float* confidences, int length) const;

    char buf_[MAX_WORD + 1] = {};          // the word as the host sees it
    float conf_[MAX_WORD] = {};
    bool question_mark_[MAX_WORD] = {};    // a "?" the classifier read, not an unreadable one
    int count_ = 0;
};

}  // namespace dahdit_internal
