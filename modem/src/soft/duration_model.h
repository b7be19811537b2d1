// Segment lengths of the timing search: a discretised Gaussian per kind of
// segment, in dits of the speed hypothesis, learned from the decoded path.
#pragma once

#include <cstdint>

namespace dahdit_internal {

enum class SegmentKind : uint8_t { Dit, Dah, ElementGap, LetterGap, WordGap, Pause };
constexpr int DURATION_KINDS = 5;  // every kind but the pause, whose length is fixed
// The longest segment the search scores; its score history spans this many frames.
constexpr int MAX_SEGMENT_FRAMES = 127;

struct DurationTable {
    int lo = 1;  // shortest length, frames
    int hi = 1;  // longest length, frames
    float log_p[MAX_SEGMENT_FRAMES + 1] = {};
};

struct SpeedTables {
    DurationTable kind[DURATION_KINDS];
};

class DurationModel {
public:
    DurationModel() { reset(); }

    // Back to textbook timing: 1, 3, 1, 3 and 7 dits.
    void reset();

    // One decoded segment, its length in dits of the hypothesis that decoded it.
    void learn(SegmentKind kind, float dits);

    float mean_dits(SegmentKind kind) const { return mean_[static_cast<int>(kind)]; }

    // Tables for a hypothesis whose dit lasts frames_per_dit frames.
    void build(float frames_per_dit, SpeedTables& out) const;

private:
    void learn_one(SegmentKind kind, float dits);

    float mean_[DURATION_KINDS] = {};
    float variance_[DURATION_KINDS] = {};
    int learned_[DURATION_KINDS] = {};  // segments learned since the reset
    float word_share_ = 0.0f;           // of the recent closing gaps, read as word gaps
};

}  // namespace dahdit_internal
