// Linear-interpolating rate converter into the decoder's fixed 8000 Hz.
#pragma once

namespace dahdit_internal {

constexpr float INTERNAL_RATE_HZ = 8000.0f;

// Rates within half a percent of 8000 Hz pass straight through. There is no
// anti-alias filter: the baseband low-pass after the mixer is narrow enough
// that aliases of the wanted tone rarely land inside it.
class InputResampler {
public:
    explicit InputResampler(float sample_rate_hz)
        : ratio_(sample_rate_hz / INTERNAL_RATE_HZ),
          passthrough_(ratio_ - 1.0f < 0.005f && 1.0f - ratio_ < 0.005f)
    {
    }

    void reset()
    {
        phase_ = 0.0f;
        previous_ = 0.0f;
    }

    bool passthrough() const { return passthrough_; }

    // Calls sink(sample) for every internal sample the block yields, in order.
    // Phase and previous sample persist, so block boundaries do not matter.
    template <typename Sink>
    void run(const float* in, int count, Sink&& sink)
    {
        if (passthrough_) {
            for (int i = 0; i < count; ++i)
                sink(in[i]);
            return;
        }
        for (int i = 0; i < count; ++i) {
            const float x = in[i];
            while (phase_ < 1.0f) {
                sink(previous_ + (x - previous_) * phase_);
                phase_ += ratio_;
            }
            previous_ = x;
            phase_ -= 1.0f;
        }
    }

private:
    float ratio_;       // input samples per internal sample
    bool passthrough_;  // |ratio - 1| < 0.005
    float phase_ = 0.0f;
    float previous_ = 0.0f;
};

}  // namespace dahdit_internal
