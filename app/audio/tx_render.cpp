/*
 * Turns key-down and key-up elements into sine samples, in whatever block sizes the caller asks
 * for. The offset into the front element and the running phase carry over between calls, so where
 * a block is cut does not change the samples. A whole timeline goes through the same renderer in
 * one call, and the last functions convert floats to 16-bit PCM.
 */
#include "tx_render.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr float TWO_PI = 6.28318530717958647692f;
constexpr int64_t RAMP_SAMPLES = 220;
}

int64_t timelineSamples(uint32_t durationMs) {
    // Adding 0.5 before the cut rounds to the nearest sample: 1 ms is 44.1 samples and gives 44.
    return static_cast<int64_t>(static_cast<float>(durationMs) / 1000.0f *
                                    static_cast<float>(TX_SAMPLE_RATE_HZ) +
                                0.5f);
}

TimelineRenderer::TimelineRenderer(float toneHz, float amplitude_)
    : stepRad(TWO_PI * toneHz / static_cast<float>(TX_SAMPLE_RATE_HZ)), amplitude(amplitude_) {}

void TimelineRenderer::append(const KeyerTimeline& timeline) {
    elements.insert(elements.end(), timeline.begin(), timeline.end());
}

void TimelineRenderer::step() {
    phase += stepRad;
    if (phase > TWO_PI)
        phase -= TWO_PI;
}

void TimelineRenderer::advance(int64_t n) {
    for (int64_t i = 0; i < n; ++i)
        step();
}

int64_t TimelineRenderer::render(float* out, int64_t n) {
    int64_t written = 0;
    while (written < n && !elements.empty()) {
        const KeyerElement& element = elements.front();
        const int64_t length = timelineSamples(element.durationMs);
        // Ends at the block's room or the element's end, whichever comes first. A zero-length
        // element gives 0 and is popped below, so the loop still moves on.
        const int64_t count = std::min(n - written, length - offset);
        if (!element.keyDown) {
            std::fill(out + written, out + written + count, 0.0f);
            advance(count);
        } else {
            // A mark of 300 samples ramps over 150, one of 2646 over 220. The gain is 0 at the
            // first and the last sample. A one-sample mark has ramp 0 and takes neither ramp
            // branch, so nothing is divided by zero.
            const int64_t ramp = length < 2 * RAMP_SAMPLES ? length / 2 : RAMP_SAMPLES;
            const float rampF = static_cast<float>(ramp);
            for (int64_t k = 0; k < count; ++k) {
                const int64_t i = offset + k;
                float gain = amplitude;
                if (i < ramp)
                    gain = static_cast<float>(i) * amplitude / rampF;
                else if (i >= length - ramp)
                    gain = static_cast<float>(length - 1 - i) * amplitude / rampF;
                out[written + k] = std::sin(phase) * gain;
                step();
            }
        }
        written += count;
        offset += count;
        if (offset == length) {
            elements.pop_front();
            offset = 0;
        }
    }
    return written;
}

std::vector<float> synthesiseTimeline(const KeyerTimeline& timeline, float toneHz, float amplitude) {
    int64_t total = 0;
    for (const KeyerElement& element : timeline)
        total += timelineSamples(element.durationMs);
    // Summed with the same rounding render uses, so one call fills the vector exactly.
    std::vector<float> out(static_cast<size_t>(total), 0.0f);
    TimelineRenderer renderer(toneHz, amplitude);
    renderer.append(timeline);
    renderer.render(out.data(), total);
    return out;
}

void toPcm16(const float* samples, size_t count, int16_t* out) {
    for (size_t i = 0; i < count; ++i)
        out[i] = static_cast<int16_t>(std::clamp(samples[i] * 32767.0f, -32767.0f, 32767.0f));
}

QByteArray toPcm16(const float* samples, size_t count) {
    QByteArray bytes(static_cast<qsizetype>(count * sizeof(int16_t)), Qt::Uninitialized);
    toPcm16(samples, count, reinterpret_cast<int16_t*>(bytes.data()));
    return bytes;
}
