// Second-order phase-locked loop that follows small drifts of the tone so the
// in-phase arm carries the signal coherently.
#pragma once

#include "quadrature_mixer.h"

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
    }

    // Rotates (di, dq) by the loop phase; returns the magnitude and stores the
    // in-phase component. The loop only steers on samples well above its
    // magnitude average, so noise between marks does not drag it away.
    float process(float di, float dq, float& in_phase)
    {
        theta_ = wrapped(theta_ + omega_);
        const float c = std::cos(theta_);
        const float s = std::sin(theta_);
        in_phase = di * c + dq * s;
        const float quadrature = dq * c - di * s;
        const float m = std::sqrt(in_phase * in_phase + quadrature * quadrature);
        average_ += (m - average_) * (m > average_ ? 0.01f : 0.0001f);
        average_ = std::max(1e-9f, average_);
        if (m > 0.4f * average_) {
            const float error = quadrature / m;
            omega_ += 6.169e-05f * error;
            theta_ = wrapped(theta_ + 0.01111f * error);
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
};

}  // namespace dahdit_internal
