// Viterbi search over Morse timing: a semi-Markov model whose segments are
// dits, dahs, element gaps, letter gaps, word gaps and pauses, with the
// position in the code tree as state, so only real characters can close.
// A few speed hypotheses run side by side; a path may change speed between
// characters at a price, so the hypotheses' survivors still merge. Scores are doubles: a path score adds up for as long as a
// transmission runs without a pause, and single precision would lose the
// small differences between paths after a few minutes.
#pragma once

#include "soft/duration_model.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dahdit_internal {

constexpr int SPEED_HYPOTHESES = 3;

struct TrellisTables {
    SpeedTables speed[SPEED_HYPOTHESES];
    int pause_frames = MAX_SEGMENT_FRAMES;  // a key-up this long is a pause
    float pause_log_p = 0.0f;               // score of entering a pause
    float resume_log_p = 0.0f;              // score of a mark after a pause
    float switch_log_p = 0.0f;              // score of changing speed between characters
    float char_log_p = 0.0f;                // score of closing a character
    float word_log_p = 0.0f;                // score of a word gap over a letter gap
};

// One segment of a decoded path; frames end .. end - frames + 1.
struct Segment {
    SegmentKind kind = SegmentKind::Pause;
    uint8_t speed = 0;  // hypothesis that decoded it
    uint8_t node = 0;   // marks: tree node reached; closing gaps: node of the character closed
    int frames = 0;
    int64_t end = 0;    // last frame
    float margin = 0.0f;  // closing gaps: the character's score over the next best, nats
};

class TimingTrellis {
public:
    // Frames of backpointers kept: bounds both memory and the traceback.
    static constexpr int HISTORY_FRAMES = 256;

    TimingTrellis();

    // Starts afresh in a pause that ends with `frame`.
    void restart(int64_t frame);

    // Adds `frame`. mark_llr[d]: the score of a mark over the last d frames,
    // for d up to the longest mark of the tables.
    void step(int64_t frame, const float* mark_llr, const TrellisTables& tables);

    bool pause_is_best() const { return best_.kind == StateKind::Pause; }

    // The best path at the last frame stepped, newest segment first, down to
    // the first segment that ends at or before `after`. Returns the count.
    int trace(int64_t after, Segment* out, int capacity) const;

private:
    enum class StateKind : uint8_t { Mark, ElementGap, Root, Pause };
    struct State {
        StateKind kind = StateKind::Pause;
        int speed = 0;
        int node = 0;
    };
    // Where a character's first mark came from: its own hypothesis's letter
    // gap, a pause, or another hypothesis's letter gap (FROM_SPEED + index).
    static constexpr uint8_t FROM_OWN = 0;
    static constexpr uint8_t FROM_PAUSE = 1;
    static constexpr uint8_t FROM_SPEED = 2;
    struct MarkBack {
        uint8_t frames;
        uint8_t origin;
    };
    struct RootBack {
        uint8_t frames;
        uint8_t word;
        uint8_t node;
        float margin;
    };
    struct PauseBack {
        int64_t entry;  // frame the pause was entered at
        uint8_t speed;
        uint8_t node;
        uint8_t frames;
        bool origin;    // the pause a restart began in
        float margin;
    };

    static int score_slot(int64_t frame) { return static_cast<int>(frame & (SCORE_FRAMES - 1)); }
    static int back_slot(int64_t frame) { return static_cast<int>(frame & (HISTORY_FRAMES - 1)); }
    // Node-major: the search reads a node's scores over a run of recent
    // frames, which then share cache lines.
    size_t node_index(int speed, int slot, int node) const
    {
        return (static_cast<size_t>(speed) * nodes_ + static_cast<size_t>(node)) * SCORE_FRAMES + static_cast<size_t>(slot);
    }
    size_t back_index(int speed, int slot, int node) const
    {
        return (static_cast<size_t>(speed) * HISTORY_FRAMES + static_cast<size_t>(slot)) * nodes_ + static_cast<size_t>(node);
    }
    static size_t speed_index(int speed, int slot) { return static_cast<size_t>(speed) * SCORE_FRAMES + static_cast<size_t>(slot); }
    static size_t speed_back_index(int speed, int slot)
    {
        return static_cast<size_t>(speed) * HISTORY_FRAMES + static_cast<size_t>(slot);
    }
    void consider(double value, StateKind kind, int speed, int node);

    static constexpr int SCORE_FRAMES = 128;  // > MAX_SEGMENT_FRAMES
    size_t nodes_ = 0;
    std::vector<int> branch_nodes_;     // nodes an element gap may follow
    std::vector<int> character_nodes_;  // nodes that close a character
    std::vector<double> mark_;          // score of a mark ending in the node
    std::vector<double> start_;         // score of a mark starting from the node
    std::vector<uint8_t> root_origin_;
    std::vector<double> root_;
    std::vector<double> char_best_;
    std::vector<uint8_t> char_node_;
    std::vector<float> char_margin_;
    std::vector<double> pause_;
    std::vector<MarkBack> back_mark_;
    std::vector<uint8_t> back_gap_;
    std::vector<RootBack> back_root_;
    std::vector<PauseBack> back_pause_;
    int64_t last_frame_ = 0;
    double best_value_ = 0.0;
    State best_;
};

}  // namespace dahdit_internal
