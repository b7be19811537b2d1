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
    // Restores the newest remembered model for which fits(dit_ms, dah_ms)
    // holds: a few marks measure a dit too roughly to tell a sender by, but
    // they tell whether his model reads them. Returns whether one did.
    template <typename Fits>
    bool recall_fitting(Fits&& fits, TimingClassifier& classifier) const
    {
        for (int i = 0; i < size_; ++i) {
            const DitDahHistogram& marks = models_[static_cast<size_t>(i)].marks;
            if (fits(marks.short_centre, marks.long_centre)) {
                restore(i, classifier);
                return true;
            }
        }
        return false;
    }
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
    void restore(int i, TimingClassifier& classifier) const;

    std::array<Model, CAPACITY> models_{};
    int size_ = 0;  // entries in use, newest first
};

}  // namespace dahdit_internal
