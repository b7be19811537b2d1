#include "timing/sender_memory.h"

#include <algorithm>
#include <cmath>

namespace dahdit_internal {

namespace {
// A model is worth keeping from here on: an over of a few words (a beacon's
// "HI HI DE") holds fewer marks than the decoder trusts for the speed lock,
// yet dit and dah centres good enough to read the next over by.
constexpr int KEPT_MARKS = 8;
// Two measurements of one sender's dit, one of them from the first few marks
// of an over, agree this well; two senders that close share a model well
// enough that taking one for the other costs nothing.
constexpr float SAME_SENDER_RATIO = 1.25f;
}  // namespace

int SenderMemory::nearest(float dit_ms) const
{
    int best = -1;
    float best_distance = std::log(SAME_SENDER_RATIO);
    for (int i = 0; i < size_; ++i) {
        const float distance = std::fabs(std::log(dit_ms / models_[static_cast<size_t>(i)].marks.short_centre));
        if (distance <= best_distance) {
            best = i;
            best_distance = distance;
        }
    }
    return best;
}

void SenderMemory::remember(const TimingClassifier& classifier)
{
    if (classifier.mark_count() < KEPT_MARKS || !(classifier.dit_centre() > 0.0f))
        return;
    int slot = nearest(classifier.dit_centre());
    if (slot < 0) {
        slot = std::min(size_, CAPACITY - 1);
        size_ = slot + 1;
    }
    // Newest first: the entries before the slot move down by one.
    std::move_backward(models_.begin(), models_.begin() + slot, models_.begin() + slot + 1);
    models_[0] = Model(classifier);
}

bool SenderMemory::recall(float dit_ms, TimingClassifier& classifier) const
{
    if (!(dit_ms > 0.0f))
        return false;
    const int i = nearest(dit_ms);
    if (i < 0)
        return false;
    restore(i, classifier);
    return true;
}

void SenderMemory::restore(int i, TimingClassifier& classifier) const
{
    const Model& model = models_[static_cast<size_t>(i)];
    classifier.mark_histogram = model.marks;
    classifier.word_histogram = model.words;
    classifier.gap_histogram = model.gaps;
    classifier.gap_model = model.gap_model;
    classifier.word_model = model.word_model;
    classifier.first_long_gap_ms = -1.0f;
    classifier.running_dit_ms = std::max(classifier.minimum_dit_ms, model.marks.short_centre);
}

}  // namespace dahdit_internal
