#ifndef TARVIK_TX_RENDER_H
#define TARVIK_TX_RENDER_H

#include "cw_keyer.h"

#include <QByteArray>

#include <vector>

// Transmit audio is rendered whole at this rate before playback starts.
constexpr int TX_SAMPLE_RATE_HZ = 44100;

// The keyer's timeline as a tone at TX_SAMPLE_RATE_HZ, so the audio keeps
// the keyer's stretched Farnsworth gaps exactly. The phase runs on through
// the gaps; each mark ramps linearly over 220 samples at both ends, or over
// half the mark when it is shorter than 440 samples.
std::vector<float> synthesiseTimeline(const KeyerTimeline& timeline, float toneHz, float amplitude);

// Signed 16-bit mono in native byte order: s * 32767 clamped to
// -32767..32767 and truncated toward zero.
QByteArray toPcm16(const float* samples, size_t count);

#endif
