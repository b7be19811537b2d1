// Input guards: a soft limiter that normalises any input scale by a tracked
// peak, and a spike guard that only bounds what lies far above it.
#pragma once

#include <algorithm>
#include <cmath>

namespace dahdit_internal {

// tanh within three ulps of libm's, about three times cheaper (libm goes
// through expm1f) on the limiter's per-sample path: the odd series where
// it converges fast, one expf beyond that.
inline float fast_tanh(float u)
{
    const float a = std::fabs(u);
    if (a < 0.35f) {
        const float u2 = u * u;
        // Taylor terms through u^13; the first omitted one is below 1e-9 of u.
        return u * (1.0f + u2 * (-1.0f / 3.0f + u2 * (2.0f / 15.0f + u2 * (-17.0f / 315.0f +
                    u2 * (62.0f / 2835.0f + u2 * (-1382.0f / 155925.0f + u2 * (21844.0f / 6081075.0f)))))));
    }
    if (a > 9.0f)
        return std::copysign(1.0f, u);
    const float e = std::exp(2.0f * a);
    return std::copysign((e - 1.0f) / (e + 1.0f), u);
}

// Fast-rising, slow-falling peak of the input. A non-finite sample counts
// as silence, and the peak rises at most sixteenfold per sample: one huge
// sample would otherwise lift it, and let through a spike, so far that the
// trackers after it stay blind for many seconds (or for good, past float
// range). A real rise in level is still followed within five samples, even
// from the floor to full scale; a slower rise clipped the first marks of a
// recording and misled the tone search.
class PeakTracker {
public:
    void reset() { peak_ = MIN_PEAK; }
    // Starts from the level of a first sample, as if it had always been there.
    void start_at(float x) { peak_ = std::max(MIN_PEAK, std::fabs(x)); }

    // Returns x, or 0 when x is not finite.
    float track(float x)
    {
        if (!std::isfinite(x))
            x = 0.0f;
        const float a = std::fabs(x);
        if (a > peak_)
            peak_ = std::min(peak_ + (a - peak_) * 0.5f, MAX_RISE * std::max(peak_, MIN_PEAK));
        else
            peak_ += (a - peak_) * 0.001f;
        return x;
    }

    // Three times the usual peak: what a click or a crash is held to.
    float scale() const { return std::max(MIN_PEAK, 3.0f * peak_); }
    float peak() const { return peak_; }

private:
    static constexpr float MIN_PEAK = 1e-6f;
    static constexpr float MAX_RISE = 16.0f;  // per sample
    float peak_ = MIN_PEAK;
};

// tanh keeps clicks and crashes bounded at the tracker's scale while
// leaving normal levels almost linear.
class InputLimiter {
public:
    void reset() { tracker_.reset(); }

    float process(float x)
    {
        x = tracker_.track(x);
        const float scale = tracker_.scale();
        return scale * fast_tanh(x / scale);
    }

    float peak() const { return tracker_.peak(); }

private:
    PeakTracker tracker_;
};

// The same bound for a path that must stay linear (several signals share
// it, and a soft limiter would mix them): samples within the scale pass
// unchanged, a wild one is clipped to it.
class SpikeGuard {
public:
    void reset() { tracker_.reset(); }
    void start_at(float x) { tracker_.start_at(x); }

    float process(float x)
    {
        x = tracker_.track(x);
        const float scale = tracker_.scale();
        return std::min(scale, std::max(-scale, x));
    }

private:
    PeakTracker tracker_;
};

}  // namespace dahdit_internal
