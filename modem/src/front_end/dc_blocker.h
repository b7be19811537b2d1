// Takes a constant offset out of the input once the input has shown one.
#pragma once

#include "front_end/input_limiter.h"

#include <algorithm>
#include <cmath>

namespace dahdit_internal {

// A sound card's or a converter's DC offset is no keyed tone, but its edges
// reach the detector as clicks, and it takes up the limiter's range. Run at
// the input's rate, ahead of the resampler, whose start from silence would
// turn an offset into a step.
//
// The offset is a slow mean (2 Hz), subtracted only once it stands out
// from what that mean wanders by on its own (eight standard errors), and
// then faded in over a tenth of a second. Audio without an offset passes
// bit for bit, so the decoder copies it exactly as before; with an
// always-on high-pass every decision near a threshold moved, at random,
// as many files losing a character as gaining one.
class DcBlocker {
public:
    explicit DcBlocker(float sample_rate_hz)
        : mean_coefficient_(1.0f - std::exp(-2.0f * static_cast<float>(M_PI) * CORNER_HZ / sample_rate_hz)),
          fade_step_(1.0f / (FADE_S * sample_rate_hz)),
          settle_samples_(static_cast<int>(SETTLE_TIME_CONSTANTS / mean_coefficient_)),
          settling_(settle_samples_)
    {
    }

    void reset()
    {
        held_ = 0;
        guard_.reset();
        mean_ = power_ = share_ = 0.0f;
        removing_ = false;
        settling_ = settle_samples_;
    }

    float process(float x)
    {
        if (held_ < 2 && !start(x))
            return first_;
        // A wild sample is bounded before it enters the means: its tail
        // would otherwise hold the limiter's scale up for seconds.
        x = guard_.process(x);
        mean_ += (x - mean_) * mean_coefficient_;
        const float ac = x - mean_;
        power_ += (ac * ac - power_) * mean_coefficient_;
        if (settling_ > 0)
            --settling_;
        else if (!removing_ && mean_ * mean_ > SIGNIFICANCE * power_ * mean_coefficient_)
            removing_ = true;
        if (!removing_)
            return x;
        share_ = std::min(1.0f, share_ + fade_step_);
        return x - share_ * mean_;
    }

    // The same over a block. The state is worked on in a local copy, which
    // the compiler keeps in registers: the input may alias the members, so
    // otherwise every sample stores it and loads it back.
    void process(const float* in, float* out, int count)
    {
        DcBlocker local = *this;
        for (int k = 0; k < count; ++k)
            out[k] = local.process(in[k]);
        *this = local;
    }

private:
    // A stream that opens on one exact value repeated is taken to have
    // always held it, so an offset there from the start is removed from the
    // second sample on. The first sample passes as it is. Returns false for it.
    bool start(float x)
    {
        if (held_++ == 0) {
            first_ = std::isfinite(x) ? x : 0.0f;
            return false;
        }
        guard_.start_at(first_);
        mean_ = first_ * mean_coefficient_;
        if (x == first_ && first_ != 0.0f) {
            mean_ = first_;
            share_ = 1.0f;
            removing_ = true;
        }
        return true;
    }

    static constexpr float CORNER_HZ = 2.0f;
    static constexpr float FADE_S = 0.1f;
    // The means start from nothing; they are judged once they have had this
    // many time constants (a quarter of a second) to settle.
    static constexpr float SETTLE_TIME_CONSTANTS = 3.0f;
    // Squared standard errors: a one-pole mean of zero-mean audio varies by
    // power * coefficient / 2.
    static constexpr float SIGNIFICANCE = 64.0f * 0.5f;
    // Not const, so that a block can run on a copy.
    float mean_coefficient_;
    float fade_step_;
    int settle_samples_;
    int settling_;
    SpikeGuard guard_;
    int held_ = 0;
    float first_ = 0.0f;
    float mean_ = 0.0f;
    float power_ = 0.0f;
    float share_ = 0.0f;  // of the mean subtracted, faded from 0 to 1
    bool removing_ = false;
};

}  // namespace dahdit_internal
