#ifndef TARVIK_TX_RENDER_H
#define TARVIK_TX_RENDER_H

#include "cw_keyer.h"

#include <QByteArray>

#include <cstdint>
#include <deque>
#include <vector>

// Transmit audio is rendered at this rate.
constexpr int TX_SAMPLE_RATE_HZ = 44100;

// Samples of one timeline element: its milliseconds at TX_SAMPLE_RATE_HZ,
// rounded element by element as the keyer rounds its own.
int64_t timelineSamples(uint32_t durationMs);

// The keyer's timeline as a tone, rendered as it is asked for, so the audio
// keeps the keyer's stretched Farnsworth gaps exactly and memory does not
// grow with the text. The phase runs on through the gaps; each mark ramps
// linearly over 220 samples at both ends, or over half the mark when it is
// shorter than 440 samples.
class TimelineRenderer {
public:
    TimelineRenderer(float toneHz, float amplitude);

    void append(const KeyerTimeline& timeline);
    bool empty() const { return elements.empty(); }
    // Writes up to n samples of the queued elements; returns how many.
    int64_t render(float* out, int64_t n);
    // Silence outside the queued elements still moves the phase on.
    void advance(int64_t n);

private:
    void step();

    std::deque<KeyerElement> elements;
    int64_t offset = 0;  // samples of elements.front() already rendered
    float phase = 0.0f;
    float stepRad;
    float amplitude;
};

// A whole timeline at once (see TimelineRenderer).
std::vector<float> synthesiseTimeline(const KeyerTimeline& timeline, float toneHz, float amplitude);

// Signed 16-bit mono in native byte order: s * 32767 clamped to
// -32767..32767 and truncated toward zero.
void toPcm16(const float* samples, size_t count, int16_t* out);
QByteArray toPcm16(const float* samples, size_t count);

#endif
