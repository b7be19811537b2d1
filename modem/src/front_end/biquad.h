// Second-order sections for the baseband low-pass filters.
#pragma once

namespace dahdit_internal {

struct BiquadCoefficients {
    float b0, b1, b2, a1, a2;
};

// Butterworth low-pass at 8000 Hz by bilinear transform; a cut-off <= 0
// selects the 50 Hz design.
BiquadCoefficients butterworth_lowpass(float cutoff_hz);

// Transposed direct form II: two state words, good float behaviour at the
// very low cut-off used here.
class BiquadSection {
public:
    void reset() { s1_ = s2_ = 0.0f; }

    float process(float in, const BiquadCoefficients& c)
    {
        const float out = c.b0 * in + s1_;
        s1_ = c.b1 * in - c.a1 * out + s2_;
        s2_ = c.b2 * in - c.a2 * out;
        return out;
    }

private:
    float s1_ = 0.0f;
    float s2_ = 0.0f;
};

// Two identical sections in cascade: fourth order per branch.
class LowpassCascade {
public:
    void reset()
    {
        first_.reset();
        second_.reset();
    }

    float process(float in, const BiquadCoefficients& c) { return second_.process(first_.process(in, c), c); }

private:
    BiquadSection first_;
    BiquadSection second_;
};

}  // namespace dahdit_internal
