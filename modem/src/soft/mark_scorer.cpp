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
constexpr FadeHypothesis FADING[] = {{1.0f, -0.1625189f}, {0.5f, -2.3025851f}, {0.25f, -2.9957323f}};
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

float score_mark(std::complex<float> sum, int frames, const MarkLevels& levels)
{
    const FadeHypothesis* hypotheses = levels.fading ? FADING : STEADY;
    const int n = levels.fading ? 3 : 1;
    const float inv_noise = 1.0f / levels.noise_power;
    const float magnitude = std::abs(sum);
    float terms[3];
    float best = -1e30f;
    // A mark stronger than the track scores at its own amplitude: the track
    // lags a signal that starts or rises, and scoring it too weak would let
    // a gap inside one long mark cost nothing.
    const float own_amplitude = magnitude / static_cast<float>(frames);
    for (int h = 0; h < n; ++h) {
        const float a = std::max(hypotheses[h].gain * levels.amplitude, h == 0 ? own_amplitude : 0.0f);
        terms[h] = hypotheses[h].log_prior + log_bessel_i0(2.0f * a * magnitude * inv_noise) -
                   static_cast<float>(frames) * a * a * inv_noise;
        best = std::max(best, terms[h]);
    }
    if (n == 1)
        return best;
    float total = 0.0f;
    for (int h = 0; h < n; ++h)
        total += std::exp(terms[h] - best);
    return best + std::log(total);
}

void score_marks(const std::complex<float>* sums, int count, const MarkLevels& levels, float* llr)
{
    for (int d = 1; d <= count; ++d)
        llr[d] = score_mark(sums[d - 1], d, levels);
}

}  // namespace dahdit_internal
