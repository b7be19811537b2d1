// Signals for the tone search: keyed Morse on a tone that may drift, a steady
// carrier, and mixing helpers. Everything at the internal 8000 Hz.
#pragma once

#include "decoder_test_signals.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace tone_search_test {

constexpr float RATE_HZ = 8000.0f;
constexpr float PI = 3.14159265f;

// The encoder's keying envelope for text: rendered at a quarter of the sample
// rate, where two consecutive samples are in quadrature, so their magnitude is
// the envelope itself.
inline std::vector<float> keying(const char* text, int wpm)
{
    const std::vector<float> carrier = decoder_test::morse(text, RATE_HZ, wpm, 1.0f, RATE_HZ / 4.0f);
    std::vector<float> envelope(carrier.size(), 0.0f);
    for (size_t n = 1; n < carrier.size(); ++n)
        envelope[n] = std::sqrt(carrier[n] * carrier[n] + carrier[n - 1] * carrier[n - 1]);
    return envelope;
}

// Keyed tone whose frequency at second t is tone_hz(t); starts at start_s.
inline void add_keyed(std::vector<float>& x, const std::vector<float>& envelope, float start_s, float amplitude,
                      const std::function<float(float)>& tone_hz)
{
    const size_t start = static_cast<size_t>(start_s * RATE_HZ);
    if (x.size() < start + envelope.size())
        x.resize(start + envelope.size(), 0.0f);
    float phase = 0.0f;
    for (size_t n = 0; n < envelope.size(); ++n) {
        x[start + n] += amplitude * envelope[n] * std::sin(phase);
        phase = std::fmod(phase + 2.0f * PI * tone_hz(static_cast<float>(start + n) / RATE_HZ) / RATE_HZ, 2.0f * PI);
    }
}

inline void add_keyed(std::vector<float>& x, const std::vector<float>& envelope, float start_s, float amplitude,
                      float tone_hz)
{
    add_keyed(x, envelope, start_s, amplitude, [tone_hz](float) { return tone_hz; });
}

inline void add_carrier(std::vector<float>& x, float tone_hz, float amplitude)
{
    float phase = 0.0f;
    for (float& v : x) {
        v += amplitude * std::sin(phase);
        phase = std::fmod(phase + 2.0f * PI * tone_hz / RATE_HZ, 2.0f * PI);
    }
}

inline float seconds(const std::vector<float>& x) { return static_cast<float>(x.size()) / RATE_HZ; }

}  // namespace tone_search_test
