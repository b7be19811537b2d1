// Soft limiter that normalises any input scale by a tracked peak.
#pragma once

#include <algorithm>
#include <cmath>

namespace dahdit_internal {

class InputLimiter {
public:
    void reset() { peak_ = 1e-6f; }

    // Fast-rising, slow-falling peak; tanh keeps clicks and crashes bounded at
    // three times the usual peak while leaving normal levels almost linear.
    float process(float x)
    {
        const float a = std::fabs(x);
        peak_ += (a - peak_) * (a > peak_ ? 0.5f : 0.001f);
        const float scale = std::max(1e-6f, 3.0f * peak_);
        return scale * std::tanh(x / scale);
    }

    float peak() const { return peak_; }

private:
    float peak_ = 1e-6f;
};

}  // namespace dahdit_internal
