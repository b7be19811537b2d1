/*
 * Takes a timeline to audio in stages: an envelope of gains from 0 to 1, then a tone shaped by it
 * and by fading, then noise and a final scaling. Tones and noise are added to what the buffer
 * already holds, so several stations can share one. Scaling has to come last, since the noise
 * level is worked out from the tone's unscaled amplitude.
 */
#include "synth.h"

#include <algorithm>
#include <cmath>

namespace quality {

namespace {

// Rises from 0 at x = 0 through 0.5 at x = 0.5 to 1 at x = 1, and falls again beyond that, so
// callers must limit x.
double raised_cosine(double x) { return 0.5 - 0.5 * std::cos(M_PI * x); }

// Fading is a smooth cycle of the level in decibels, so a deep fade is short
// and the signal spends most of its time near its full level, as real QSB does.
double fading_gain(const Fading& fading, double t_s) {
    // Also keeps period_s out of the division when fading is off. With a depth of 20 dB and phase
    // 0, the gain starts at 1 and reaches 0.1 after half a period.
    if (fading.depth_db <= 0.0) return 1.0;
    const double cycle = 0.5 - 0.5 * std::cos(2.0 * M_PI * t_s / fading.period_s + fading.phase_rad);
    return std::pow(10.0, -fading.depth_db * cycle / 20.0);
}

}  // namespace

std::vector<float> render_envelope(const Timeline& timeline, double sample_rate_hz, double rise_ms,
                                   size_t sample_count) {
    std::vector<float> envelope(sample_count, 0.0f);
    const double rise_s = rise_ms / 1000.0;
    double start_s = 0.0;
    for (const KeyEvent& event : timeline) {
        const double end_s = start_s + event.duration_s;
        if (event.key_down) {
            // With 5 ms edges, a mark from 100 to 160 ms rises over 97.5 to 102.5 ms and falls
            // over 157.5 to 162.5 ms. A 3 ms mark gets 3 ms edges that meet at its centre, where
            // it just touches full level.
            const double edge_s = std::min(rise_s, event.duration_s);
            const double from_s = start_s - edge_s / 2.0;
            const double to_s = end_s + edge_s / 2.0;
            const auto first = static_cast<long long>(std::ceil(std::max(0.0, from_s) * sample_rate_hz));
            // Signed arithmetic matters here: with no samples the limit is -1 and the loop does
            // not run.
            const auto last = std::min(static_cast<long long>(sample_count) - 1,
                                       static_cast<long long>(std::floor(to_s * sample_rate_hz)));
            for (long long n = first; n <= last; ++n) {
                const double t_s = static_cast<double>(n) / sample_rate_hz;
                double level = 1.0;
                // A rise time of zero gives square marks and must not reach the division.
                if (edge_s > 0.0) {
                    // The smallest of rise progress, fall progress and 1 picks the edge or the
                    // flat top.
                    const double x = std::min({(t_s - from_s) / edge_s, (to_s - t_s) / edge_s, 1.0});
                    level = raised_cosine(std::max(0.0, x));
                }
                // Two edges can overlap when hand keying squeezes a gap; the
                // louder wins so the envelope never exceeds full level.
                envelope[n] = std::max(envelope[n], static_cast<float>(level));
            }
        }
        start_s = end_s;
    }
    return envelope;
}

namespace {

// Calls add(n, level, phase) for each sample of the keyed tone.
template <typename Add>
void each_keyed_sample(size_t count, const std::vector<float>& envelope, const TonePlan& tone, double sample_rate_hz,
                       Add add) {
    // Drift is zero here: at 2 Hz/s a 700 Hz tone in a 10 s file runs from 690 to 710 Hz.
    const double middle_s = static_cast<double>(envelope.size()) / sample_rate_hz / 2.0;
    double phase_rad = 0.0;
    for (size_t n = 0; n < envelope.size() && n < count; ++n) {
        const double t_s = static_cast<double>(n) / sample_rate_hz;
        const double freq_hz = tone.tone_hz + tone.drift_hz_per_s * (t_s - middle_s);
        add(n, tone.amplitude * fading_gain(tone.fading, t_s) * static_cast<double>(envelope[n]), phase_rad);
        // The phase is summed sample by sample because the frequency may change; 2 * pi * f * t
        // with a drifting f would drift twice as fast. It also advances during key-up, so the tone
        // stays continuous across elements.
        phase_rad = std::fmod(phase_rad + 2.0 * M_PI * freq_hz / sample_rate_hz, 2.0 * M_PI);
    }
}

}  // namespace

void add_keyed_tone(std::vector<float>& out, const std::vector<float>& envelope, const TonePlan& tone,
                    double sample_rate_hz) {
    each_keyed_sample(out.size(), envelope, tone, sample_rate_hz, [&out](size_t n, double level, double phase_rad) {
        out[n] += static_cast<float>(level * std::sin(phase_rad));
    });
}

void add_keyed_complex_tone(std::vector<float>& i, std::vector<float>& q, const std::vector<float>& envelope,
                            const TonePlan& tone, double sample_rate_hz) {
    each_keyed_sample(std::min(i.size(), q.size()), envelope, tone, sample_rate_hz,
                      [&i, &q](size_t n, double level, double phase_rad) {
                          i[n] += static_cast<float>(level * std::cos(phase_rad));
                          q[n] += static_cast<float>(level * std::sin(phase_rad));
                      });
}

double noise_sigma_for_snr(double tone_amplitude, double snr_db, double sample_rate_hz) {
    const double tone_power = tone_amplitude * tone_amplitude / 2.0;
    // For amplitude 1, 10 dB and 8000 Hz, the tone power 0.5 allows 0.05 in the band, hence 0.08
    // over the full 4000 Hz and a sigma of about 0.283.
    const double noise_in_band = tone_power / std::pow(10.0, snr_db / 10.0);
    return std::sqrt(noise_in_band * (sample_rate_hz / 2.0) / SNR_BANDWIDTH_HZ);
}

void add_white_noise(std::vector<float>& out, double sigma, Rng& rng) {
    for (float& sample : out) sample = static_cast<float>(static_cast<double>(sample) + sigma * rng.gaussian());
}

void normalise_rms(std::vector<float>& samples, double target_rms) {
    double energy = 0.0;
    for (float sample : samples) energy += static_cast<double>(sample) * static_cast<double>(sample);
    // Empty or silent input stays as it is, since no gain could bring it to the target.
    if (samples.empty() || energy <= 0.0) return;
    // The gain is set before clipping, so clipped peaks leave the final RMS slightly below the
    // target.
    const double gain = target_rms / std::sqrt(energy / static_cast<double>(samples.size()));
    for (float& sample : samples)
        sample = static_cast<float>(std::clamp(gain * static_cast<double>(sample), -1.0, 1.0));
}

}  // namespace quality
