#include "soft/mark_scorer.h"

#include "soft/duration_model.h"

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

// The Bessel terms of chunks at one hypothesis's amplitude when it is the
// tracked one, by where the chunk starts.
struct FixedTerms {
    float amplitude;
    const float* by_from;
};

// One mark of `frames` frames made of `chunks` stretches, each with its own
// phase; the magnitude of chunk c is magnitude_by_from[first_from - c * step].
// fixed (or nullptr): per hypothesis, Bessel terms known in advance.
static float score_chunks(const float* magnitude_by_from, const FixedTerms* fixed, int first_from, int step, int chunks,
                          int frames, const MarkLevels& levels)
{
    const FadeSet& fade = FADE_SETS[static_cast<int>(levels.fading)];
    const FadeHypothesis* hypotheses = fade.hypotheses;
    const int n = fade.count;
    const float inv_noise = 1.0f / levels.noise_power;
    float magnitude_total = 0.0f;
    for (int c = 0; c < chunks; ++c)
        magnitude_total += magnitude_by_from[first_from - c * step];
    // A mark stronger than the track scores at its own amplitude: the track
    // lags a signal that starts or rises, and scoring it too weak would let
    // a gap inside one long mark cost nothing.
    const float own_amplitude = magnitude_total / static_cast<float>(frames);
    float terms[3];
    float best = -1e30f;
    for (int h = 0; h < n; ++h) {
        const float a = std::max(hypotheses[h].gain * levels.amplitude, h == 0 ? own_amplitude : 0.0f);
        float term = hypotheses[h].log_prior - static_cast<float>(frames) * a * a * inv_noise;
        if (fixed && a == fixed[h].amplitude) {
            for (int c = 0; c < chunks; ++c)
                term += fixed[h].by_from[first_from - c * step];
        } else {
            for (int c = 0; c < chunks; ++c)
                term += log_bessel_i0(2.0f * a * magnitude_by_from[first_from - c * step] * inv_noise);
        }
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
    const float magnitude[2] = {0.0f, std::abs(sum)};
    return score_chunks(magnitude, nullptr, 1, 1, 1, frames, levels);
}

void score_marks(const std::complex<float>* sums, int count, int coherent_frames, const MarkLevels& levels, float* llr)
{
    // A chunk's sum depends only on where it starts, so every mark length
    // with a chunk starting there shares it, its magnitude and, at the
    // tracked amplitudes, its Bessel terms: each is worked out once.
    count = std::min(count, MAX_SEGMENT_FRAMES);
    float magnitude_by_from[MAX_SEGMENT_FRAMES + 1];
    for (int from = 1; from <= count; ++from) {
        // sums[k - 1] holds the last k frames.
        const int to = std::max(0, from - coherent_frames);
        magnitude_by_from[from] = std::abs(sums[from - 1] - (to > 0 ? sums[to - 1] : std::complex<float>{0.0f, 0.0f}));
    }
    const FadeSet& fade = FADE_SETS[static_cast<int>(levels.fading)];
    const float inv_noise = 1.0f / levels.noise_power;
    float bessel[3][MAX_SEGMENT_FRAMES + 1];
    FixedTerms fixed[3];
    for (int h = 0; h < fade.count; ++h) {
        const float a = std::max(fade.hypotheses[h].gain * levels.amplitude, 0.0f);
        for (int from = 1; from <= count; ++from)
            bessel[h][from] = log_bessel_i0(2.0f * a * magnitude_by_from[from] * inv_noise);
        fixed[h] = FixedTerms{a, bessel[h]};
    }
    for (int d = 1; d <= count; ++d) {
        // The mark's first frame is d back; a chunk every coherent_frames from there.
        const int chunks = std::min(MAX_CHUNKS, (d + coherent_frames - 1) / coherent_frames);
        llr[d] = score_chunks(magnitude_by_from, fixed, d, coherent_frames, chunks, d, levels);
    }
}

}  // namespace dahdit_internal
