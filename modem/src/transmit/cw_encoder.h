// Text to a keyed sine tone with raised-cosine edges, in strict PARIS timing.
#pragma once

#include <cstdint>
#include <vector>

namespace dahdit_internal {

class CWEncoder {
public:
    // Same fields, same order as dahdit_tx_config_t.
    struct Config {
        float sample_rate = 44100.0f;  // Hz
        float freq = 800.0f;           // tone, Hz
        float amplitude = 0.8f;        // peak
        int32_t wpm = 20;              // speed; <= 0 gives a dot of one sample
        float rise_ms = 5.0f;          // rise and fall of each element, ms
    };

    // Largest sample count the flat interface can report.
    static constexpr int64_t MAX_SAMPLES = INT32_MAX;

    CWEncoder() { reset(); }

    // Oscillator back to phase 0.
    void reset() { phase_ = 0.0f; }

    // Samples `text` (zero-terminated) renders to, without rendering it.
    // Counting stops once the length passes MAX_SAMPLES, so any result above
    // it only means "too long".
    static int64_t length(const char* text, const Config& config);

    // Writes exactly length(text, config) samples to `out`, continuing the
    // phase of the previous call. The length must be within MAX_SAMPLES.
    void render(const char* text, const Config& config, float* out);

    // Appends the samples for `text` to `out`. Throws std::length_error,
    // before allocating, when the result would not fit an int sample count.
    void encode(const char* text, const Config& config, std::vector<float>& out);

private:
    struct Timing;

    void render_tone(int64_t length, const Timing& timing, float* out);

    float phase_;  // radians, carried across elements and calls; silence does not advance it
};

}  // namespace dahdit_internal
