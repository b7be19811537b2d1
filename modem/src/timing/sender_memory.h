// The timing models of the last few senders. On a shared frequency the
// stations take turns: when one comes back after the other has sent, his
// own model (marks, gaps, word spacing) is taken up again, so his first
// characters are decoded as well as his last ones were.
#pragma once

#include "timing/dit_dah_histogram.h"
#include "timing/timing_classifier.h"

#include <array>

namespace dahdit_internal {

class SenderMemory {
public:
    static constexpr int CAPACITY = 4;

    // Keeps the classifier's model once it is learned; a sender of nearly the
    // same dit replaces his older entry, otherwise the oldest entry goes.
    void remember(const TimingClassifier& classifier);
    // Restores the remembered model whose dit lies nearest dit_ms, when one
    // lies near enough to be the same sender. Returns whether one did.
    bool recall(float dit_ms, TimingClassifier& classifier) const;
    void clear() { size_ = 0; }
    int size() const { return size_; }

private:
    struct Model {
        Model() : Model(TimingClassifier{}) {}
        explicit Model(const TimingClassifier& c)
            : marks(c.mark_histogram), words(c.word_histogram), gaps(c.gap_histogram),
              gap_model(c.gap_model), word_model(c.word_model)
        {
        }
        DitDahHistogram marks;
        DitDahHistogram words;
        DitDahHistogram gaps;
        bool gap_model;
        bool word_model;
    };

    // Index of the entry nearest dit_ms within the tolerance, or -1.
    int nearest(float dit_ms) const;

    std::array<Model, CAPACITY> models_{};
    int size_ = 0;  // entries in use, newest first
};

}  // namespace dahdit_internal
