// Log-likelihood ratio of "one mark over these frames" against "noise only",
// with one unknown carrier phase per mark, so the whole mark adds coherently,
// and an amplitude no lower than the tracked one.
#pragma once

#include <complex>

namespace dahdit_internal {

// log I0(x) for x >= 0, within about 0.1 % (series below 3, asymptotic above).
float log_bessel_i0(float x);

// How far below the tracked amplitude a mark may score.
enum class FadeDepth { Steady, Half, Quarter };

struct MarkLevels {
    float amplitude = 0.0f;    // key-down magnitude of one frame sum
    float noise_power = 1.0f;  // mean |frame sum|^2 of noise alone, > 0
    FadeDepth fading = FadeDepth::Steady;
    bool fast_fading = false;  // marks stray far from the track: the fade outruns it
};

// The score of one mark over `frames` frames whose frame sums add up to `sum`.
float score_mark(std::complex<float> sum, int frames, const MarkLevels& levels);

// sums[d - 1]: the sum of the last d frame sums, d = 1..count, count <= 128.
// llr[d]: the mark score for a mark over those d frames (llr[0] unused),
// with a phase of its own for every `coherent_frames` frames from the
// mark's start, so a carrier whose phase wanders within a long mark still
// adds up (a dit-long stretch stays coherent).
void score_marks(const std::complex<float>* sums, int count, int coherent_frames, const MarkLevels& levels, float* llr);

}  // namespace dahdit_internal
