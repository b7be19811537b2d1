#include "waterfall_levels.h"

#include <algorithm>

namespace {
// Where the floor sits on the colour scale (0 black, 1 red): dark blue, so
// the noise's own ups and downs stay dark too.
constexpr float kFloorPosition = 0.05f;
// The colour map shows this many dB from black to red.
constexpr float kColourRangeDb = 50.0f;
}

void WaterfallLevels::update(const std::vector<float>& rowLevelsDb) {
    if (rowLevelsDb.empty()) return;
    // The floor is the noise the receiver lets through. A narrow receive
    // filter leaves most rows nearly silent, so a high rank is taken: it is
    // the passband's noise unless signals fill a fifth of the picture.
    scratch = rowLevelsDb;
    const auto middle =
        scratch.begin() + static_cast<std::ptrdiff_t>(scratch.size() * kFloorRankPercent / 100);
    std::nth_element(scratch.begin(), middle, scratch.end());
    const float frameFloor = *middle;
    const float framePeak = *std::max_element(scratch.begin(), scratch.end());
    if (!primed) {
        floor = frameFloor;
        reference = framePeak;
        primed = true;
        return;
    }
    floor += kFloorFollow * (frameFloor - floor);
    reference += (framePeak > reference ? kReferenceRise : kReferenceFall) * (framePeak - reference);
}

float WaterfallLevels::colourLevelDb(float levelDb) const {
    // Far above the noise (or over digital silence) the scale hangs from
    // the reference, so a clean strong tone does not paint its whole
    // spectral skirt red.
    const float bottom = std::max(floor, reference - kMaxSpanDb);
    const float span = std::max(reference - bottom, kMinSpanDb);
    const float position = kFloorPosition + (1.0f - kFloorPosition) * (levelDb - bottom) / span;
    return (position - 1.0f) * kColourRangeDb;
}
