#pragma once

#include <vector>

// Picture scaling of the waterfall. Each column is drawn against a slowly
// tracked noise floor and a slowly tracked reference (signal) level instead
// of its own peak, so that key-up columns and bare noise stay dark, and a
// signal shows by its strength above the noise.
class WaterfallLevels {
public:
    // Per frame: how fast the floor follows, and how fast the reference
    // rises to a stronger signal and falls back after it.
    static constexpr float kFloorFollow = 0.05f;
    static constexpr float kReferenceRise = 0.3f;
    static constexpr float kReferenceFall = 0.01f;
    // The span from floor to reference is kept within these: noise alone is
    // not stretched over the colours, and above the widest span the scale
    // hangs from the reference.
    static constexpr float kMinSpanDb = 25.0f;
    // Rank of the row taken as the frame's noise floor.
    static constexpr int kFloorRankPercent = 80;
    static constexpr float kMaxSpanDb = 60.0f;

    // Learns from one frame: the levels in dB of the rows it paints.
    void update(const std::vector<float>& rowLevelsDb);
    void reset() { primed = false; }

    // The level in the "dB below the top of the colour scale" the colour
    // map takes: the floor lands on dark blue, the reference on red.
    float colourLevelDb(float levelDb) const;

    float floorDb() const { return floor; }
    float referenceDb() const { return reference; }

private:
    std::vector<float> scratch;
    bool primed = false;
    float floor = 0.0f;
    float reference = 0.0f;
};
