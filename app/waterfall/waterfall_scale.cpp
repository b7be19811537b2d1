#include "waterfall_scale.h"

#include "spectrum_analyser.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace waterfall {

namespace {
constexpr float kVisibleRangeDb = 50.0f;

// Truncates to an int in [low, high]; NaN maps to low, so the cast never
// sees a value outside int range.
int clampedTruncate(float x, int low, int high) {
    if (!(x >= static_cast<float>(low))) return low;
    if (x >= static_cast<float>(high)) return high;
    return static_cast<int>(x);
}
}  // namespace

float rowFrequencyHz(int y, int heightPx, float minHz, float maxHz) {
    if (heightPx <= 0) return maxHz;
    return maxHz - (maxHz - minHz) * static_cast<float>(y) / static_cast<float>(heightPx);
}

int frequencyRow(float hz, int heightPx, float minHz, float maxHz) {
    if (!(maxHz > minHz)) return 0;
    const float row = (maxHz - hz) / (maxHz - minHz) * static_cast<float>(heightPx);
    // Markers far outside the range still get a row the painter can clip.
    constexpr int kFarRow = 1 << 20;
    return clampedTruncate(row, -kFarRow, kFarRow);
}

int wholeHertz(float hz) {
    if (std::isnan(hz)) return 0;
    return clampedTruncate(hz, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
}

int frequencyBin(float hz, float sampleRateHz) {
    const float binWidthHz = sampleRateHz / static_cast<float>(SpectrumAnalyser::kFrameSize);
    return clampedTruncate(hz / binWidthHz, 0, SpectrumAnalyser::kBins - 1);
}

QRgb levelColour(float levelDb, float gainDb) {
    const float raw = (levelDb + gainDb) / kVisibleRangeDb + 1.0f;
    // Written so that NaN ends up black instead of reaching the int casts.
    const float a = raw > 0.0f ? std::min(raw, 1.0f) : 0.0f;
    auto channel = [](float v) { return static_cast<int>(v); };
    if (a < 0.25f) return qRgb(0, 0, channel(512.0f * a));
    if (a < 0.5f) {
        const float t = 4.0f * (a - 0.25f);
        return qRgb(0, channel(192.0f * t), channel(127.0f * t + 128.0f));
    }
    if (a < 0.75f) {
        const float t = 4.0f * (a - 0.5f);
        return qRgb(channel(255.0f * t), 192, channel(255.0f * (1.0f - t)));
    }
    const float t = 4.0f * (a - 0.75f);
    return qRgb(255, channel(192.0f * (1.0f - t)), 0);
}

float snapToPeakHz(const std::vector<float>& magnitudes, float hz, float sampleRateHz,
                   float searchHz, float floorDb, float minRiseDb) {
    const int bins = static_cast<int>(magnitudes.size());
    if (bins < 3 || !(sampleRateHz > 0.0f)) return hz;
    const float binHz = sampleRateHz / static_cast<float>(SpectrumAnalyser::kFrameSize);
    const int low = std::max(1, frequencyBin(hz - searchHz, sampleRateHz));
    const int high = std::min(bins - 2, frequencyBin(hz + searchHz, sampleRateHz) + 1);
    int best = -1;
    for (int b = low; b <= high; ++b)
        if (best < 0 || magnitudes[b] > magnitudes[best]) best = b;
    if (best < 0) return hz;
    auto db = [&magnitudes](int b) { return 20.0f * std::log10(magnitudes[b] + 1e-12f); };
    // The skirt of a peak outside the search reaches in at its edge; only a
    // peak of its own counts.
    const bool isPeak = magnitudes[best] >= magnitudes[best - 1] && magnitudes[best] >= magnitudes[best + 1];
    if (!isPeak || db(best) < floorDb + minRiseDb) return hz;
    // A parabola through the peak and its neighbours puts the tone between
    // bins; a bin is over 20 Hz wide at the usual rates.
    const float left = db(best - 1), centre = db(best), right = db(best + 1);
    const float curvature = left - 2.0f * centre + right;
    const float offset = curvature < 0.0f ? 0.5f * (left - right) / curvature : 0.0f;
    const float peakHz = (static_cast<float>(best) + std::clamp(offset, -0.5f, 0.5f)) * binHz;
    return std::fabs(peakHz - hz) <= searchHz ? peakHz : hz;
}

}  // namespace waterfall
