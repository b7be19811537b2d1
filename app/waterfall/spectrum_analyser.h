#pragma once

#include <kiss_fftr.h>

#include <vector>

// Windowed 2048-point magnitude spectrum of one frame, plus the two smoothing
// lines of the waterfall (running average and peak hold). No Qt, no threads.
class SpectrumAnalyser {
public:
    static constexpr int kFrameSize = 2048;
    static constexpr int kBins = kFrameSize / 2 + 1;

    SpectrumAnalyser();
    ~SpectrumAnalyser();
    SpectrumAnalyser(const SpectrumAnalyser&) = delete;
    SpectrumAnalyser& operator=(const SpectrumAnalyser&) = delete;

    // Hann-windowed FFT magnitudes of kFrameSize samples, unscaled.
    const std::vector<float>& magnitudes(const float* frame);
    // Plain mean over the first frames, then an exponential average in which
    // each new frame weighs 0.25.
    const std::vector<float>& averaged(const std::vector<float>& line);
    // Per-bin maximum since the last clear.
    const std::vector<float>& peakHeld(const std::vector<float>& line);
    void clearHistory();

private:
    kiss_fftr_cfg fft;
    std::vector<float> window;
    std::vector<float> windowed;
    std::vector<kiss_fft_cpx> spectrum;
    std::vector<float> magnitude;
    std::vector<float> average;
    int averageCount = 0;
    std::vector<float> averageLine;
    std::vector<float> peak;
};
