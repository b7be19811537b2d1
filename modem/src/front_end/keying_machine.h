// Turns the per-sample key decision into timed marks and confirmed spaces,
// debouncing short drop-outs and short bursts.
#pragma once

#include <algorithm>
#include <cmath>
#include <functional>

namespace dahdit_internal {

// Truncates a sample count toward zero, saturating: an absurd speed or length
// in the configuration must not overflow the conversion.
inline int trunc_samples(float samples)
{
    if (std::isnan(samples))
        return 0;
    return static_cast<int>(std::min(2.0e9f, std::max(-2.0e9f, samples)));
}

constexpr int MIN_ELEMENT_SAMPLES = 64;  // 8 ms: nothing shorter is an element

// Debounce lengths and element limits, in internal samples.
struct KeyingGates {
    int space_confirm = 120;      // key-up samples before a space is believed
    int remark_confirm = 64;      // key-down samples before a re-mark is believed
    bool long_space = false;      // spaces must also reach 0.85 dit
    int min_element = 64;         // shortest mark or space passed on
    int min_element_cap = 64;     // ceiling for min_element as the speed is learned
    int min_element_floor = 64;   // floor for min_element from the highest speed
    int max_mark = 0;             // longest mark with the decision smoother, 0 = no limit
    int edge_allowance = 0;       // samples an element may fall short of min_element

    bool passes_min_element(int samples) const { return samples + edge_allowance >= min_element; }
};

enum class KeyingState { Idle, Mark, Gap, Remark, Space };

class KeyingMachine {
public:
    // smoother_on: the decision smoother runs, so a mark may only begin after
    // the key has been seen up once (its window starts filled with zeros).
    KeyingMachine(bool smoother_on, int holdoff) : smoother_on_(smoother_on), holdoff_(holdoff) {}

    // One transition check. key_down: this sample's decision; dit_ms: the dit
    // reference (<= 0 for none); gate_open: the squelch gate.
    void step(bool key_down, float dit_ms, bool gate_open);

    // Back to Idle with the counters of the mark in progress zeroed.
    void to_idle();
    // Everything a fresh machine has, except gates and the hold-off counter.
    void reset();

    KeyingState state() const { return state_; }
    int mark_len() const { return mark_len_; }
    int prev_space() const { return prev_space_; }
    int idle_count() const { return idle_count_; }
    int holdoff() const { return holdoff_; }

    KeyingGates gates;

    // Bound once by the decoder.
    std::function<void(int mark_len)> close_mark;      // a mark ended
    std::function<void(int space_len)> space_ended;    // a confirmed space ended by a new mark
    std::function<void()> idle_flush;                  // half a second of key-up after a mark

private:
    static constexpr int IDLE_FLUSH_SAMPLES = 4000;

    bool short_burst(float dit_ms) const;
    void finish_mark_into_space();
    void confirm_remark(float dit_ms);
    void start_mark();

    bool smoother_on_;
    int holdoff_;
    bool seen_key_up_ = false;
    KeyingState state_ = KeyingState::Idle;
    int mark_len_ = 0;
    int gap_len_ = 0;
    int space_len_ = 0;
    int remark_len_ = 0;
    int pending_space_ = 0;
    int prev_space_ = 0;
    int idle_count_ = 0;
};

}  // namespace dahdit_internal
