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
// Where the fade outruns the track, a mark may also follow a level of its
// own, fitted to its frames: steady, or rising or falling by a quarter a
// dit. The track learns from marks decoded dits ago; a fast fade (20 dB at
// 1 Hz) moves the level by up to 4 dB a dit at 20 WPM, within a dah too,
// and at the track's level a dah fading into a trough splits into a dah
// and a dit, and the dits in the trough are lost.
constexpr float OWN_LEVEL_STEPS[] = {0.8f, 1.0f, 1.25f};
constexpr int OWN_LEVEL_SLOPES = 3;
constexpr float OWN_DIT_LOG_PRIOR = -3.5065579f;    // log 0.03: a dit has no slope to fit
constexpr float OWN_SLOPE_LOG_PRIOR = -4.6051702f;  // log 0.01 for each slope
// The own level stays above an eighth of the track, above 1.5 times the
// noise magnitude per frame (a dit there holds about 10 dB over the noise:
// what a trough leaves), and above 0.3 of the strongest dit-long stretch of
// the two dits before the mark (what two dits of the fastest fade leave),
// so noise in a letter gap does not pass for a faded dit.
constexpr float OWN_LEVEL_FLOOR = 0.125f;
constexpr float OWN_LEVEL_NOISE_FLOOR = 1.5f;
constexpr float OWN_LEVEL_BELOW_BEFORE = 0.3f;
constexpr int BEFORE_DITS = 2;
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

// The own-level hypotheses of a mark made of `chunks` stretches of
// coherent_frames (the last one the rest of `frames`), whose sums have the
// magnitudes `magnitude`, no chunk below `lowest`: one term for each slope,
// written to terms.
static int own_level_terms(const float* magnitude, int chunks, int frames, int coherent_frames, float lowest, float inv_noise,
                           float* terms)
{
    const auto chunk_frames = [&](int c) {
        return static_cast<float>(c == chunks - 1 ? frames - c * coherent_frames : coherent_frames);
    };
    const int slopes = chunks == 1 ? 1 : OWN_LEVEL_SLOPES;
    for (int k = 0; k < slopes; ++k) {
        const float step = chunks == 1 ? 1.0f : OWN_LEVEL_STEPS[k];
        // The amplitude that fits the chunks best at this slope, centred
        // on the mark's middle.
        float weight[MAX_CHUNKS];
        float fit = 0.0f;
        float norm = 0.0f;
        float w = std::pow(step, -0.5f * static_cast<float>(chunks - 1));
        for (int c = 0; c < chunks; ++c) {
            weight[c] = w;
            fit += w * magnitude[c];
            norm += chunk_frames(c) * w * w;
            w *= step;
        }
        const float amplitude = fit / norm;
        float term = chunks == 1 ? OWN_DIT_LOG_PRIOR : OWN_SLOPE_LOG_PRIOR;
        for (int c = 0; c < chunks; ++c) {
            const float a = std::max(amplitude * weight[c], lowest);
            term += log_bessel_i0(2.0f * a * magnitude[c] * inv_noise) - chunk_frames(c) * a * a * inv_noise;
        }
        terms[k] = term;
    }
    return slopes;
}

// One mark made of `chunks` stretches with sums chunk_sums, each with its
// own phase, over `frames` frames in all; stretches of coherent_frames but
// the last. before: the strongest dit-long stretch just before the mark,
// per frame.
static float score_chunks(const std::complex<float>* chunk_sums, int chunks, int frames, int coherent_frames, float before,
                          const MarkLevels& levels)
{
    const FadeSet& fade = FADE_SETS[static_cast<int>(levels.fading)];
    const FadeHypothesis* hypotheses = fade.hypotheses;
    const int n = fade.count;
    const float inv_noise = 1.0f / levels.noise_power;
    float magnitude[MAX_CHUNKS];
    float magnitude_total = 0.0f;
    for (int c = 0; c < chunks; ++c) {
        magnitude[c] = std::abs(chunk_sums[c]);
        magnitude_total += magnitude[c];
    }
    // A mark stronger than the track scores at its own amplitude: the track
    // lags a signal that starts or rises, and scoring it too weak would let
    // a gap inside one long mark cost nothing.
    const float own_amplitude = magnitude_total / static_cast<float>(frames);
    float terms[3 + OWN_LEVEL_SLOPES];
    float best = -1e30f;
    for (int h = 0; h < n; ++h) {
        const float a = std::max(hypotheses[h].gain * levels.amplitude, h == 0 ? own_amplitude : 0.0f);
        float term = hypotheses[h].log_prior - static_cast<float>(frames) * a * a * inv_noise;
        for (int c = 0; c < chunks; ++c)
            term += log_bessel_i0(2.0f * a * magnitude[c] * inv_noise);
        terms[h] = term;
        best = std::max(best, term);
    }
    if (n == 1 && !levels.fast_fading)
        return best;
    int count = n;
    if (levels.fast_fading) {
        const float lowest = std::max({OWN_LEVEL_FLOOR * levels.amplitude,
                                      std::min(OWN_LEVEL_NOISE_FLOOR * std::sqrt(levels.noise_power), levels.amplitude),
                                      std::min(OWN_LEVEL_BELOW_BEFORE * before, levels.amplitude)});
        count += own_level_terms(magnitude, chunks, frames, coherent_frames, lowest, inv_noise, terms + n);
    }
    for (int h = n; h < count; ++h)
        best = std::max(best, terms[h]);
    float total = 0.0f;
    for (int h = 0; h < count; ++h)
        total += std::exp(terms[h] - best);
    return best + std::log(total);
}

float score_mark(std::complex<float> sum, int frames, const MarkLevels& levels)
{
    return score_chunks(&sum, 1, frames, frames, 0.0f, levels);
}

void score_marks(const std::complex<float>* sums, int count, int coherent_frames, const MarkLevels& levels, float* llr)
{
    // stretch[e]: the magnitude per frame of the dit-long stretch whose
    // newest frame is e - 1 frames back; only own levels look at it.
    float stretch[MAX_CHUNKS] = {};
    const int stretches = !levels.fast_fading ? 0 : std::min(count - coherent_frames + 1, MAX_CHUNKS - 1);
    for (int e = 1; e <= stretches; ++e) {
        const std::complex<float> newer = e > 1 ? sums[e - 2] : std::complex<float>{0.0f, 0.0f};
        stretch[e] = std::abs(sums[e + coherent_frames - 2] - newer) / static_cast<float>(coherent_frames);
    }
    std::complex<float> chunk_sums[MAX_CHUNKS];
    for (int d = 1; d <= count; ++d) {
        float before = 0.0f;
        for (int e = d + 1; e <= std::min(stretches, d + (BEFORE_DITS - 1) * coherent_frames + 1); ++e)
            before = std::max(before, stretch[e]);
        // sums[k - 1] holds the last k frames; the mark's first frame is d back.
        int chunks = 0;
        for (int from = d; from > 0 && chunks < MAX_CHUNKS; from -= coherent_frames) {
            const int to = std::max(0, from - coherent_frames);
            chunk_sums[chunks++] = sums[from - 1] - (to > 0 ? sums[to - 1] : std::complex<float>{0.0f, 0.0f});
        }
        llr[d] = score_chunks(chunk_sums, chunks, d, coherent_frames, before, levels);
    }
}

}  // namespace dahdit_internal
