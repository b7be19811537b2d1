/*
 * Debounces the key decision with a state machine that takes one step() per internal sample and
 * reports through callbacks. A key-up moves a mark into Gap; a key-down there either starts a
 * Remark, which may be joined to the mark, or replaces a noise burst. Once enough key-up samples
 * confirm a space, close_mark gets the mark's length. The space itself is reported only at the
 * next key-down, so a mark goes out before the space that follows it.
 */
#include "front_end/keying_machine.h"

#include <climits>

namespace dahdit_internal {

namespace {
constexpr float SAMPLES_PER_MS = 8.0f;
constexpr float MS_PER_SAMPLE = 1000.0f / 8000.0f;
// A merged re-mark longer than this (8 ms) is real key-down time worth adding
// to the mark; shorter ones are contact bounce.
constexpr int REMARK_KEEP_SAMPLES = 63;

// Counters saturate: a station left on a silent band (or a stuck key) for
// three days would otherwise overflow them.
void add(int& n, int samples)
{
    // Comparing with INT_MAX - samples keeps the test itself from overflowing; samples must not be
    // negative.
    n = n > INT_MAX - samples ? INT_MAX : n + samples;
}

void count(int& n) { add(n, 1); }
}  // namespace

void KeyingMachine::to_idle()
{
    state_ = KeyingState::Idle;
    mark_len_ = gap_len_ = space_len_ = idle_count_ = 0;
}

void KeyingMachine::reset()
{
    to_idle();
    remark_len_ = pending_space_ = prev_space_ = 0;
    seen_key_up_ = false;
}

// A burst much shorter than a dit right after a long space is noise that
// keyed before the real mark: the new key-down replaces it.
bool KeyingMachine::short_burst(float dit_ms) const
{
    // With a dit of 60 ms this means a space over 90 ms, then a mark under 30 ms.
    return dit_ms > 0.0f && static_cast<float>(prev_space_) * MS_PER_SAMPLE > 1.5f * dit_ms &&
           static_cast<float>(mark_len_) * MS_PER_SAMPLE < 0.5f * dit_ms;
}

void KeyingMachine::start_mark()
{
    state_ = KeyingState::Mark;
    mark_len_ = 1;
    idle_count_ = 0;
}

void KeyingMachine::finish_mark_into_space()
{
    if (close_mark)
        close_mark(mark_len_);
    mark_len_ = 0;
    state_ = KeyingState::Space;
    // The key-up samples spent on confirmation belong to the space, so its count starts from them,
    // not from zero.
    pending_space_ = space_len_;
}

void KeyingMachine::confirm_remark(float dit_ms)
{
    const int half = gates.space_confirm / 2;
    const bool long_enough = !gates.long_space || !(dit_ms > 0.0f) ||
                             space_len_ >= trunc_samples(0.85f * dit_ms * SAMPLES_PER_MS);
    if (long_enough && space_len_ >= half) {
        if (remark_len_ > REMARK_KEEP_SAMPLES)
            add(mark_len_, remark_len_);
        state_ = KeyingState::Gap;
    } else if (short_burst(dit_ms)) {
        mark_len_ = remark_len_;
        prev_space_ = 0;
        state_ = KeyingState::Mark;
    } else {
        // gap_len_ holds both the drop-out and the re-mark: 40 samples up and 64 down add 104, so
        // the mark runs on unbroken.
        add(mark_len_, gap_len_);
        state_ = KeyingState::Mark;
    }
    idle_count_ = 0;
}

void KeyingMachine::step(bool key_down, float dit_ms, bool gate_open)
{
    switch (state_) {
    case KeyingState::Idle:
        if (holdoff_ > 0) {
            --holdoff_;
            if (!key_down && smoother_on_)
                seen_key_up_ = true;
            count(idle_count_);
        } else if (!key_down) {
            if (smoother_on_)
                seen_key_up_ = true;
            count(idle_count_);
        } else if (!smoother_on_ || seen_key_up_) {
            start_mark();
        } else {
            count(idle_count_);
        }
        break;
    case KeyingState::Mark:
        if (key_down) {
            count(mark_len_);
        } else {
            state_ = KeyingState::Gap;
            gap_len_ = 1;
            space_len_ = 1;
        }
        break;
    case KeyingState::Gap:
        if (!key_down) {
            count(gap_len_);
            count(space_len_);
            if (space_len_ >= gates.space_confirm) {
                // For a 60 ms dit, long_space keeps the mark open until about 408 key-up samples.
                const bool wait = gates.long_space && dit_ms > 0.0f &&
                                  space_len_ < trunc_samples(0.85f * dit_ms * SAMPLES_PER_MS);
                if (!wait)
                    finish_mark_into_space();
            }
        } else if (short_burst(dit_ms)) {
            // The burst is dropped without close_mark, and the gap after it becomes the space the
            // new mark is judged by.
            prev_space_ = space_len_;
            start_mark();
        } else {
            state_ = KeyingState::Remark;
            count(gap_len_);
            remark_len_ = 1;
        }
        break;
    case KeyingState::Remark:
        count(gap_len_);
        if (!key_down) {
            count(space_len_);
            // Samples of a shorter re-mark count in neither mark_len_ nor space_len_.
            if (remark_len_ > REMARK_KEEP_SAMPLES)
                add(mark_len_, remark_len_);
            state_ = KeyingState::Gap;
            if (space_len_ >= gates.space_confirm)
                finish_mark_into_space();
        } else {
            count(remark_len_);
            if (remark_len_ >= gates.remark_confirm)
                confirm_remark(dit_ms);
        }
        break;
    case KeyingState::Space:
        if (!key_down) {
            count(pending_space_);
            count(idle_count_);
            // Equality fires the flush once per space; idle_count_ starts at zero when the space
            // is confirmed, not at the first key-up.
            if (idle_count_ == IDLE_FLUSH_SAMPLES && idle_flush)
                idle_flush();
        } else {
            if (gates.passes_min_element(pending_space_) && gate_open && space_ended)
                space_ended(pending_space_);
            prev_space_ = pending_space_;
            start_mark();
        }
        break;
    }
}

}  // namespace dahdit_internal
