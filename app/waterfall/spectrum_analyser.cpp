/*
 * Turns a frame of samples into bin magnitudes and smooths successive lines by running average or
 * peak hold. The smoothing methods take any line, and their history carries over between calls
 * until clearHistory() or a change of line length. Each returned reference points at a member that
 * the next call of the same method overwrites.
 */
#include "spectrum_analyser.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {
constexpr int kAverageFrames = 4;
constexpr float kAverageKeep = 0.75f;
constexpr float kTwoPi = 6.28318530717958647692f;
}  // namespace

SpectrumAnalyser::SpectrumAnalyser()
    : fft(kiss_fftr_alloc(kFrameSize, 0, nullptr, nullptr)),
      window(kFrameSize),
      windowed(kFrameSize),
      spectrum(kBins),
      magnitude(kBins),
      averageLine(kBins) {
    // The destructor does not run after this throw, but there is no plan to free.
    if (!fft) throw std::bad_alloc();
    // Periodic Hann window: w[0] = 0.
    for (int i = 0; i < kFrameSize; ++i)
        window[i] = 0.5f * (1.0f - std::cos(kTwoPi * static_cast<float>(i) / static_cast<float>(kFrameSize)));
}

SpectrumAnalyser::~SpectrumAnalyser() { kiss_fftr_free(fft); }

const std::vector<float>& SpectrumAnalyser::magnitudes(const float* frame) {
    for (int i = 0; i < kFrameSize; ++i) windowed[i] = frame[i] * window[i];
    kiss_fftr(fft, windowed.data(), spectrum.data());
    for (int b = 0; b < kBins; ++b)
        magnitude[b] = std::sqrt(spectrum[b].r * spectrum[b].r + spectrum[b].i * spectrum[b].i);
    return magnitude;
}

const std::vector<float>& SpectrumAnalyser::averaged(const std::vector<float>& line) {
    if (average.size() != line.size()) {
        average.assign(line.size(), 0.0f);
        averageLine.assign(line.size(), 0.0f);
        averageCount = 0;
    }
    ++averageCount;
    const float frames = static_cast<float>(std::min(averageCount, kAverageFrames));
    for (size_t b = 0; b < line.size(); ++b) {
        average[b] += line[b];
        averageLine[b] = average[b] / frames;
    }
    // From the fourth frame on, keeping 3/4 of the sum of four turns the mean
    // into an exponential average in which each new frame weighs 1/4.
    if (averageCount >= kAverageFrames) {
        for (float& v : average) v *= kAverageKeep;
        // The next call raises this to 5 and the minimum brings the divisor back to 4, so the
        // counter cannot overflow.
        averageCount = kAverageFrames;
    }
    return averageLine;
}

const std::vector<float>& SpectrumAnalyser::peakHeld(const std::vector<float>& line) {
    // Zero is a valid start because magnitudes are never negative.
    if (peak.size() != line.size()) peak.assign(line.size(), 0.0f);
    for (size_t b = 0; b < line.size(); ++b) peak[b] = std::max(peak[b], line[b]);
    return peak;
}

void SpectrumAnalyser::clearHistory() {
    // An empty vector differs in size from the next line, which makes averaged() and peakHeld()
    // start afresh.
    average.clear();
    averageCount = 0;
    peak.clear();
}
