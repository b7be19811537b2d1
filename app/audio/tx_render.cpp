/*
 * Turns a timeline of marks and spaces into float samples of a sine tone, and float samples into
 * 16-bit PCM. The synthesis sizes its buffer from the summed element lengths, then walks the
 * timeline again, writing shaped tone for marks and only moving the phase on for spaces.
 */
#include "tx_render.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {
constexpr float TWO_PI = 6.28318530717958647692f;
constexpr int64_t RAMP_SAMPLES = 220;

// Rounds to the nearest sample: 7 ms is 308.7 samples, so 309. Both passes over the timeline use
// it, so the buffer size matches what is written.
int64_t elementSamples(uint32_t durationMs) {
    return static_cast<int64_t>(static_cast<float>(durationMs) / 1000.0f *
                                    static_cast<float>(TX_SAMPLE_RATE_HZ) +
                                0.5f);
}
}

std::vector<float> synthesiseTimeline(const KeyerTimeline& timeline, float toneHz, float amplitude) {
    int64_t total = 0;
    for (const KeyerElement& element : timeline)
        total += elementSamples(element.durationMs);
    std::vector<float> out(static_cast<size_t>(total), 0.0f);

    const float step = TWO_PI * toneHz / static_cast<float>(TX_SAMPLE_RATE_HZ);
    float phase = 0.0f;
    auto advance = [&] {
        phase += step;
        // Wrapping keeps the float phase small, so it does not lose precision over a long text.
        if (phase > TWO_PI)
            phase -= TWO_PI;
    };
    size_t at = 0;
    for (const KeyerElement& element : timeline) {
        const int64_t n = elementSamples(element.durationMs);
        if (!element.keyDown) {
            for (int64_t i = 0; i < n; ++i)
                advance();
            at += static_cast<size_t>(n);
            continue;
        }
        // A mark of 353 samples gets ramps of 176, which leaves only sample 176 at full gain.
        const int64_t ramp = n < 2 * RAMP_SAMPLES ? n / 2 : RAMP_SAMPLES;
        const float rampF = static_cast<float>(ramp);
        for (int64_t i = 0; i < n; ++i) {
            float gain = amplitude;
            if (i < ramp)
                gain = static_cast<float>(i) * amplitude / rampF;
            else if (i >= n - ramp)
                gain = static_cast<float>(n - 1 - i) * amplitude / rampF;
            out[at++] = std::sin(phase) * gain;
            advance();
        }
    }
    return out;
}

QByteArray toPcm16(const float* samples, size_t count) {
    QByteArray bytes(static_cast<qsizetype>(count * sizeof(int16_t)), Qt::Uninitialized);
    auto* out = reinterpret_cast<int16_t*>(bytes.data());
    // Clamped before the cast, since converting a float outside the range of int16_t is undefined.
    for (size_t i = 0; i < count; ++i)
        out[i] = static_cast<int16_t>(std::clamp(samples[i] * 32767.0f, -32767.0f, 32767.0f));
    return bytes;
}
