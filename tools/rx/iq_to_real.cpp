#include "iq_to_real.h"

#include <cmath>
#include <cstring>

namespace {
constexpr float kPi = 3.14159265358979f;
}

IqToReal::IqToReal()
{
    // Q half a sample later: a Blackman-windowed sinc centred between the
    // middle two taps, normalised to unit gain at the centre of the band.
    constexpr int n = 2 * kHalfTaps;
    float sum = 0.0f;
    for (int k = 0; k < n; ++k) {
        const float x = static_cast<float>(k) - (static_cast<float>(kHalfTaps) - 0.5f);
        const float w = 0.42f - 0.5f * std::cos(2.0f * kPi * (static_cast<float>(k) + 0.5f) / static_cast<float>(n)) +
                        0.08f * std::cos(4.0f * kPi * (static_cast<float>(k) + 0.5f) / static_cast<float>(n));
        taps_[k] = w * std::sin(kPi * x) / (kPi * x);
        sum += taps_[k];
    }
    for (float& t : taps_)
        t /= sum;
    reset();
}

void IqToReal::reset()
{
    std::memset(q_history_, 0, sizeof q_history_);
    std::memset(i_delay_, 0, sizeof i_delay_);
    position_ = 0;
    count_ = 0;
}

void IqToReal::convert(const float* i, const float* q, int count, float* out)
{
    constexpr int n = 2 * kHalfTaps;
    for (int m = 0; m < count; ++m) {
        q_history_[position_] = q[m];
        q_history_[position_ + n] = q[m];
        position_ = (position_ + 1) % n;
        // q_history_[position_ .. position_ + n - 1] runs oldest to newest.
        const float* newest_last = q_history_ + position_;
        float q_half = 0.0f;
        for (int k = 0; k < n; ++k)
            q_half += taps_[k] * newest_last[n - 1 - k];
        const int slot = static_cast<int>(count_ % kHalfTaps);
        const float i_then = i_delay_[slot];
        i_delay_[slot] = i[m];
        // The shift by fs/2 at rate 2 fs: multiply by j^k and keep the real part.
        const float sign = (count_ & 1u) ? -1.0f : 1.0f;
        out[2 * m] = sign * i_then;
        out[2 * m + 1] = -sign * q_half;
        ++count_;
    }
}
