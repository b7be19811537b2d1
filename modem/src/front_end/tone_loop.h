// Second-order phase-locked loop that follows small drifts of the tone so the
// in-phase arm carries the signal coherently.
#pragma once

#include "front_end/phasor.h"
#include "front_end/quadrature_mixer.h"

#include <algorithm>
#include <cmath>

namespace dahdit_internal {

class ToneTrackingLoop {
public:
    void reset()
    {
        theta_ = 0.0f;
        omega_ = 0.0f;
        average_ = 1e-9f;
        rotation_ = Phasor{};
        steered_rad_ = 0.0f;
        until_exact_ = Phasor::EXACT_INTERVAL;
    }

    // The mixer moved up by delta_hz: the tone it was pulling towards now
    // turns that much slower in the baseband, so it need not pull again.
    void retuned(float delta_hz) { omega_ += TWO_PI * delta_hz / INTERNAL_RATE_HZ; }

    // Rotates (di, dq) by the loop phase; returns the magnitude and stores the
    // in-phase component. The loop only steers on samples well above its
    // magnitude average, so noise between marks does not drag it away.
    // The phase is still kept, and the rotation follows it by small turns
    // (the last steering step and this sample's offset), restarting from the
    // phase itself at fixed intervals or after a turn too large for the
    // series; the library's sine and cosine sat in the loop's chain.
    float process(float di, float dq, float& in_phase)
    {
        theta_ = wrapped(theta_ + omega_);
        const float turn_rad = steered_rad_ + omega_;
        if (--until_exact_ == 0 || !(std::fabs(turn_rad) <= Phasor::SMALL_ANGLE_RAD)) {
            until_exact_ = Phasor::EXACT_INTERVAL;
            rotation_.point_at(theta_);
        } else {
            rotation_.turn(Phasor::small_turn(turn_rad));
        }
        steered_rad_ = 0.0f;
        const float c = rotation_.re;
        const float s = rotation_.im;
        in_phase = di * c + dq * s;
        const float quadrature = dq * c - di * s;
        const float m = std::sqrt(in_phase * in_phase + quadrature * quadrature);
        average_ += (m - average_) * (m > average_ ? 0.01f : 0.0001f);
        average_ = std::max(1e-9f, average_);
        if (m > 0.4f * average_) {
            const float error = quadrature / m;
            omega_ += 6.169e-05f * error;
            steered_rad_ = 0.01111f * error;
            theta_ = wrapped(theta_ + steered_rad_);
        }
        return m;
    }

private:
    static float wrapped(float phase)
    {
        if (phase > TWO_PI)
            return phase - TWO_PI;
        if (phase < 0.0f)
            return phase + TWO_PI;
        return phase;
    }

    float theta_ = 0.0f;      // radians
    float omega_ = 0.0f;      // radians per sample; never reported
    float average_ = 1e-9f;   // magnitude average
    Phasor rotation_;         // at theta_
    float steered_rad_ = 0.0f;  // the last sample's steering step
    int until_exact_ = Phasor::EXACT_INTERVAL;
};

}  // namespace dahdit_internal
