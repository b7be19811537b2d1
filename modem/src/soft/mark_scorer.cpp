#include "soft/mark_scorer.h"

#include <algorithm>
#include <cmath>

namespace dahdit_internal {

namespace {
struct FadeHypothesis {
    float gain;
    float log_prior;
};
// A fading mark may sit below the tracked level; the priors keep the steady
// hypothesis first, since scoring every mark weaker costs sensitivity.
constexpr FadeHypothesis STEADY[] = {{1.0f, 0.0f}};
constexpr int MAX_CHUNKS = 128;
// Priors 0.9 / 0.1, and 0.85 / 0.10 / 0.05.
constexpr FadeHypothesis HALF_FADING[] = {{1.0f, -0.1053605f}, {0.5f, -2.3025851f}};
constexpr FadeHypothesis FADING[] = {{1.0f, -0.1625189f}, {0.5f, -2.3025851f}, {0.25f, -2.9957323f}};
struct FadeSet {
    const FadeHypothesis* hypotheses;
    int count;
};
// Indexed by FadeDepth.
constexpr FadeSet FADE_SETS[] = {{STEADY, 1}, {HALF_FADING, 2}, {FADING, 3}};
}  // namespace

float log_bessel_i0(float x)
{
    if (x < 3.0f) {
        const float t = 0.25f * x * x;
        // I0(x) = sum (x^2/4)^k / (k!)^2
        const float series = 1.0f + t * (1.0f + t * (0.25f + t * (1.0f / 36.0f + t * (1.0f / 576.0f + t * (1.0f / 14400.0f)))));
        return std::log(series);
    }
    const float r = 1.0f / x;
    return x - 0.5f * std::log(6.2831853f * x) + std::log1p(r * (0.125f + r * (0.0703125f + r * 0.0732422f)));
}

// One mark made of `chunks` stretches with sums chunk_sums, each with its
// own phase, over `frames` frames in all.
static float score_chunks(const std::complex<float>* chunk_sums, int chunks, int frames, const MarkLevels& levels)
{
    const FadeSet& fade = FADE_SETS[static_cast<int>(levels.fading)];
    const FadeHypothesis* hypotheses = fade.hypotheses;
    const int n = fade.count;
    const float inv_noise = 1.0f / levels.noise_power;
    // Each magnitude once: every hypothesis needs them all.
    float magnitudes[MAX_CHUNKS];
    float magnitude_total = 0.0f;
    for (int c = 0; c < chunks; ++c) {
        magnitudes[c] = std::abs(chunk_sums[c]);
        magnitude_total += magnitudes[c];
    }
    // A mark stronger than the track scores at its own amplitude: the track
    // lags a signal that starts or rises, and scoring it too weak would let
    // a gap inside one long mark cost nothing.
    const float own_amplitude = magnitude_total / static_cast<float>(frames);
    float terms[3];
    float best = -1e30f;
    for (int h = 0; h < n; ++h) {
        const float a = std::max(hypotheses[h].gain * levels.amplitude, h == 0 ? own_amplitude : 0.0f);
        float term = hypotheses[h].log_prior - static_cast<float>(frames) * a * a * inv_noise;
        for (int c = 0; c < chunks; ++c)
            term += log_bessel_i0(2.0f * a * magnitudes[c] * inv_noise);
        terms[h] = term;
        best = std::max(best, term);
    }
    if (n == 1)
        return best;
    float total = 0.0f;
    for (int h = 0; h < n; ++h)
        total += std::exp(terms[h] - best);
    return best + std::log(total);
}

float score_mark(std::complex<float> sum, int frames, const MarkLevels& levels)
{
    return score_chunks(&sum, 1, frames, levels);
}

void score_marks(const std::complex<float>* sums, int count, int coherent_frames, const MarkLevels& levels, float* llr)
{
    std::complex<float> chunk_sums[MAX_CHUNKS];
    for (int d = 1; d <= count; ++d) {
        // sums[k - 1] holds the last k frames; the mark's first frame is d back.
        int chunks = 0;
        for (int from = d; from > 0 && chunks < MAX_CHUNKS; from -= coherent_frames) {
            const int to = std::max(0, from - coherent_frames);
            chunk_sums[chunks++] = sums[from - 1] - (to > 0 ? sums[to - 1] : std::complex<float>{0.0f, 0.0f});
        }
        llr[d] = score_chunks(chunk_sums, chunks, d, levels);
    }
}

}  // namespace dahdit_internal
