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

    CWEncoder() { reset(); }

    // Oscillator back to phase 0.
    void reset() { phase_ = 0.0f; }

    // Appends the samples for `text` (zero-terminated) to `out`, continuing the
    // phase of the previous call. Throws std::length_error when the result
    // would not fit an int sample count.
    void encode(const char* text, const Config& config, std::vector<float>& out);

private:
    struct Timing;

    void emit_tone(int64_t length, const Timing& timing, std::vector<float>& out);
    void emit_pattern(const char* pattern, const Timing& timing, std::vector<float>& out);

    float phase_;  // radians, carried across elements and calls; silence does not advance it
};

}  // namespace dahdit_internal
