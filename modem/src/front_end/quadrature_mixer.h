// Local oscillator that moves the tone to baseband as I and Q.
#pragma once

#include "front_end/input_resampler.h"
#include "front_end/phasor.h"

#include <cmath>

namespace dahdit_internal {

constexpr float TWO_PI = 6.2831855f;

class QuadratureMixer {
public:
    explicit QuadratureMixer(float tone_hz) { set_tone_hz(tone_hz); }

    // The one place the listening frequency changes; the phase runs on so a
    // retune does not click.
    void set_tone_hz(float tone_hz)
    {
        tone_hz_ = tone_hz;
        step_ = TWO_PI * tone_hz / INTERNAL_RATE_HZ;
        step_turn_.point_at(step_);
    }

    float tone_hz() const { return tone_hz_; }

    void reset()
    {
        phase_ = 0.0f;
        oscillator_ = Phasor{};
        until_exact_ = Phasor::EXACT_INTERVAL;
    }

    // The phase is still kept, so the oscillator restarts from it at fixed
    // intervals; those count samples, never blocks.
    void mix(float y, float& i, float& q)
    {
        i = y * oscillator_.re;
        q = y * oscillator_.im;
        phase_ += step_;
        if (phase_ > TWO_PI)
            phase_ -= TWO_PI;
        if (--until_exact_ == 0) {
            until_exact_ = Phasor::EXACT_INTERVAL;
            oscillator_.point_at(phase_);
        } else {
            oscillator_.turn(step_turn_);
        }
    }

private:
    float tone_hz_ = 0.0f;
    float step_ = 0.0f;   // radians per internal sample
    Phasor step_turn_;
    float phase_ = 0.0f;  // radians, before this sample's step
    Phasor oscillator_;   // at phase_
    int until_exact_ = Phasor::EXACT_INTERVAL;
};

}  // namespace dahdit_internal
