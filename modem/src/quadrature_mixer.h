// Local oscillator that moves the tone to baseband as I and Q.
#pragma once

#include "input_resampler.h"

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
    }

    float tone_hz() const { return tone_hz_; }

    void reset() { phase_ = 0.0f; }

    void mix(float y, float& i, float& q)
    {
        i = y * std::cos(phase_);
        q = y * std::sin(phase_);
        phase_ += step_;
        if (phase_ > TWO_PI)
            phase_ -= TWO_PI;
    }

private:
    float tone_hz_ = 0.0f;
    float step_ = 0.0f;   // radians per internal sample
    float phase_ = 0.0f;  // radians, before this sample's step
};

}  // namespace dahdit_internal
