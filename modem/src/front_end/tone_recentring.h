// Measures the tone of the keyed marks against the mixer and says when the
// mixer should move onto it. The other station of a contact answers up to
// 50 Hz off the tone given; the detector's 50 Hz low-pass takes 4-6 dB off
// him there, and a wider one costs every weak signal more than that. So the
// narrow detector moves to him instead, a few marks into his over, where
// its filter would take something off him.
//
// The measure is the baseband's phase turn over LAG_SAMPLES, summed over the
// key-down samples of the last marks; noise adds turns of random sense, so
// the sum is trusted only when it is coherent. The mixer stays within
// MAX_OFFSET_HZ of the tone given.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>

namespace dahdit_internal {

class ToneRecentring {
public:
    static constexpr int LAG_SAMPLES = 16;          // 2 ms: 50 Hz turns 0.63 rad, unambiguous to 250 Hz
    static constexpr float MAX_OFFSET_HZ = 60.0f;

    // cutoff_hz: the detector's low-pass. A tone at 0.4 of it loses a
    // quarter dB in the two sections; closer in, a move buys nothing and
    // only disturbs what the detector has settled on.
    ToneRecentring(float given_tone_hz, float cutoff_hz) : given_tone_hz_(given_tone_hz)
    {
        set_cutoff_hz(cutoff_hz);
        reset();
    }

    void set_cutoff_hz(float cutoff_hz)
    {
        least_offset_hz_ = std::max(LOOP_HOLDS_HZ, WORTH_MOVING_SHARE * cutoff_hz);
    }

    void set_given_tone_hz(float tone_hz) { given_tone_hz_ = tone_hz; }
    float given_tone_hz() const { return given_tone_hz_; }

    void reset()
    {
        for (auto& z : history_)
            z = {0.0f, 0.0f};
        at_ = 0;
        turn_sum_ = {0.0f, 0.0f};
        mark_turn_ = {0.0f, 0.0f};
        turn_magnitude_ = 0.0f;
        mark_magnitude_ = 0.0f;
        mark_samples_ = 0;
        marks_ = 0;
        was_down_ = false;
        mark_contrast_ = 0.0f;
        settling_ = SETTLING_SAMPLES;
        key_up_samples_ = 0;
    }

    // One filtered baseband sample, the key decision for it, the level over
    // the noise floor (L / F) and the tone the mixer is at. Returns true and
    // the tone to move to when the last marks show a tone far enough off
    // the mixer's.
    bool process(float i, float q, bool key_down, float contrast, float mixer_tone_hz, float& new_tone_hz)
    {
        if (settling_ > 0)
            --settling_;
        const std::complex<float> z{i, q};
        const std::complex<float> before = history_[at_];
        history_[at_] = z;
        at_ = (at_ + 1) % LAG_SAMPLES;
        bool moved = false;
        if (key_down) {
            const std::complex<float> turn = z * std::conj(before);
            mark_turn_ += turn;
            mark_magnitude_ += std::abs(turn);
            mark_contrast_ += contrast;
            ++mark_samples_;
            key_up_samples_ = 0;
        } else if (was_down_) {
            moved = mark_ended(mixer_tone_hz, new_tone_hz);
        } else if (++key_up_samples_ == PAUSE_SAMPLES) {
            // The next marks may be another station's.
            forget_marks();
        } else if (key_up_samples_ == OVER_PAUSE_SAMPLES && mixer_tone_hz != given_tone_hz_) {
            // After an over the detector goes back to the tone given: the
            // station tuned to is heard whole from his first mark, and one
            // on the other side of him is never twice as far off.
            new_tone_hz = given_tone_hz_;
            moved = true;
        }
        was_down_ = key_down;
        return moved;
    }

    // The decoder saw the over end. In noise, bursts keyed in the pause
    // restart the key-up count above, and the next station would find the
    // detector still on the last one, maybe twice as far off as the tone
    // given. Returns true and the tone given when the mixer is elsewhere.
    bool over_ended(float mixer_tone_hz, float& new_tone_hz)
    {
        forget_marks();
        if (mixer_tone_hz == given_tone_hz_)
            return false;
        new_tone_hz = given_tone_hz_;
        return true;
    }

private:
    static constexpr float LOOP_HOLDS_HZ = 6.0f;  // the tracking loop follows less than this
    static constexpr float WORTH_MOVING_SHARE = 0.4f;
    // A mark shorter than the lag and its edges holds no measure.
    static constexpr int MIN_MARK_SAMPLES = 3 * LAG_SAMPLES;
    static constexpr int MARKS = 3;
    // |sum of turns| over sum of |turns|: 1 for a steady tone, about
    // 1/sqrt(n) for noise alone.
    static constexpr float COHERENT = 0.6f;
    // Narrowband noise keyed for a mark's length looks like a tone as well;
    // a mark counts only once the floor has settled (about a second) and
    // when it stood well above it: a signal at -6 dB in 2500 Hz keys at
    // about 3.5 times the floor.
    static constexpr int SETTLING_SAMPLES = 8000;
    static constexpr float MIN_CONTRAST = 2.5f;
    static constexpr int PAUSE_SAMPLES = 3200;  // 0.4 s: longer than any gap within a word down to 10 WPM
    static constexpr int OVER_PAUSE_SAMPLES = 6400;  // 0.8 s: a word gap at 10 WPM

    void forget_marks()
    {
        turn_sum_ = {0.0f, 0.0f};
        turn_magnitude_ = 0.0f;
        marks_ = 0;
    }

    bool mark_ended(float mixer_tone_hz, float& new_tone_hz)
    {
        const bool usable = settling_ == 0 && mark_samples_ >= MIN_MARK_SAMPLES &&
                            mark_contrast_ >= MIN_CONTRAST * static_cast<float>(mark_samples_);
        if (usable) {
            turn_sum_ += mark_turn_;
            turn_magnitude_ += mark_magnitude_;
            ++marks_;
        }
        mark_turn_ = {0.0f, 0.0f};
        mark_magnitude_ = 0.0f;
        mark_contrast_ = 0.0f;
        mark_samples_ = 0;
        if (marks_ < MARKS)
            return false;
        const bool coherent = std::abs(turn_sum_) >= COHERENT * turn_magnitude_;
        // The mixer at f puts a tone at f + d at -d: the baseband turns back.
        const float offset_hz = -std::arg(turn_sum_) * 8000.0f / (6.2831853f * static_cast<float>(LAG_SAMPLES));
        forget_marks();
        if (!coherent || !(std::fabs(offset_hz) >= least_offset_hz_))
            return false;
        new_tone_hz =
            std::clamp(mixer_tone_hz + offset_hz, given_tone_hz_ - MAX_OFFSET_HZ, given_tone_hz_ + MAX_OFFSET_HZ);
        return std::fabs(new_tone_hz - mixer_tone_hz) >= least_offset_hz_;
    }

    float given_tone_hz_;
    float least_offset_hz_ = LOOP_HOLDS_HZ;
    std::complex<float> history_[LAG_SAMPLES];
    int at_ = 0;
    std::complex<float> turn_sum_;     // over the last usable marks
    float turn_magnitude_ = 0.0f;
    std::complex<float> mark_turn_;    // over the mark in progress
    float mark_magnitude_ = 0.0f;
    float mark_contrast_ = 0.0f;
    int mark_samples_ = 0;
    int settling_ = 0;
    int key_up_samples_ = 0;
    int marks_ = 0;
    bool was_down_ = false;
};

}  // namespace dahdit_internal
