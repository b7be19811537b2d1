// Removes a steady carrier sitting on the tone by subtracting the baseband
// mean learned while the level is low.
#pragma once

#include <cmath>

namespace dahdit_internal {

class CarrierCanceller {
public:
    // canceller_ms <= 0 leaves the canceller off (the means stay 0).
    explicit CarrierCanceller(float canceller_ms)
        : enabled_(canceller_ms > 0.0f),
          coefficient_(enabled_ ? 1.0f - std::exp(-1.0f / (canceller_ms * 8.0f)) : 0.0f)
    {
    }

    void reset() { mean_i_ = mean_q_ = 0.0f; }

    // level, envelope, floor: the previous sample's L, E and F. The means learn
    // only below a fixed 0.35 of the envelope range, so keyed marks, which sit
    // near the top of it, are not cancelled.
    void process(float i, float q, float level, float envelope, float floor, float& di, float& dq)
    {
        if (enabled_) {
            const float range = envelope - floor;
            if (range <= 1e-9f || (level - floor) / range < 0.35f) {
                mean_i_ += (i - mean_i_) * coefficient_;
                mean_q_ += (q - mean_q_) * coefficient_;
            }
        }
        di = i - mean_i_;
        dq = q - mean_q_;
    }

private:
    bool enabled_;
    float coefficient_;
    float mean_i_ = 0.0f;
    float mean_q_ = 0.0f;
};

}  // namespace dahdit_internal
