// Key-down characters given at once while soft decisions, which lag them by
// some 20 dits, decide the text. Each character is stamped with the end of
// the last mark the key decisions took before it; when the final text of a
// stretch is given, the characters stamped within it are withdrawn, oldest
// first. A stretch is matched by time, not by text, so a final text that
// reads differently (or holds nothing) still withdraws what it covers.
//
// A character is given the moment the key decisions decide it: the
// classifier itself releases it two characters later (or at the word's
// end), in case a later fragment merges into it. A merge therefore shows
// the pieces until the final text replaces them.
#pragma once

#include "timing/timing_classifier.h"

#include <array>
#include <cstdint>
#include <functional>

namespace dahdit_internal {

class ProvisionalText {
public:
    // More than a held start of 15 s at 60 WPM; past it the oldest goes.
    static constexpr int CAPACITY = 512;

    // Withdraw `withdrawn` characters from the start of the pending text,
    // then append `length` characters of `text`; one of the two is zero.
    std::function<void(int withdrawn, const char* text, int length)> on_change;

    // Withdraws everything pending (a restart: no final text will cover it).
    void reset();

    // sample: time on the caller's clock, in internal samples.
    void mark_ended(int64_t sample) { last_mark_end_ = sample; }
    // A key-down character, stamped with the last mark's end. One whose
    // stretch the final text already covers is not given at all.
    void add(char ch);
    // Around a classifier step that may decide a character (a space, an
    // idle flush): the decision is given once the step has made it.
    void before_step(const TimingClassifier& classifier) { step_elements_ = classifier.element_count; }
    void after_step(const TimingClassifier& classifier);
    // The classifier released ch: a decision of this step comes first,
    // and of the rest only word spaces are new.
    void released(const TimingClassifier& classifier, char ch);
    // The final decisions reached `sample`; slack: how far past it a
    // key-down mark end may lie and still belong to the same stretch.
    void covered(int64_t sample, int64_t slack);
    // Final text is about to be given: what it covers is withdrawn.
    void withdraw_covered();

    int pending() const { return count_; }

private:
    struct Entry {
        char ch;
        int64_t stamp;
    };
    void withdraw(int count);

    std::array<Entry, CAPACITY> entries_{};
    int first_ = 0;
    int count_ = 0;
    int64_t last_mark_end_ = 0;
    int step_elements_ = 0;  // elements buffered when the step began
    int64_t covered_until_ = INT64_MIN;
};

}  // namespace dahdit_internal
