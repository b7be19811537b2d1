#pragma once
// Renders keyed timelines into audio and adds the channel: fading, an
// interfering station, tone drift and white noise.
//
// SNR convention (the usual amateur-radio reference): the power of the
// wanted tone while the key is down, at its unfaded level, over the power of
// the noise that falls in a 2500 Hz bandwidth. For white noise of variance
// sigma^2 at sample rate fs the noise spreads evenly over fs / 2, so
//   SNR = (A^2 / 2) / (sigma^2 * 2500 / (fs / 2)).
// The same SNR therefore means more total noise at a higher sample rate.
#include <cstddef>
#include <vector>

#include "keying.h"
#include "rng.h"

namespace quality {

constexpr double SNR_BANDWIDTH_HZ = 2500.0;

struct Fading {
    double depth_db = 0.0;   // deepest fade below the unfaded level; 0 = no fading
    double period_s = 10.0;  // one fade cycle
    double phase_rad = 0.0;  // where in the cycle the file starts
};

struct TonePlan {
    double amplitude = 1.0;        // peak key-down amplitude before fading
    double tone_hz = 700.0;        // at the middle of the file
    double drift_hz_per_s = 0.0;   // linear drift, centred on the middle of the file
    Fading fading;
};

// Keying envelope, 0 (key up) to 1 (key down), with raised-cosine edges of
// rise_ms centred on each element boundary: the envelope crosses one half
// exactly at the nominal key-down and key-up times, so the half-amplitude
// length of every element is its timeline length. An edge is shortened to
// the element's length when the element is shorter than rise_ms.
std::vector<float> render_envelope(const Timeline& timeline, double sample_rate_hz, double rise_ms,
                                   size_t sample_count);

// Adds the tone keyed by the envelope to out (same length).
void add_keyed_tone(std::vector<float>& out, const std::vector<float>& envelope, const TonePlan& tone,
                    double sample_rate_hz);

// The same tone as complex baseband, cos into i and sin into q, so a
// positive tone_hz lies above the centre and a negative one below it.
void add_keyed_complex_tone(std::vector<float>& i, std::vector<float>& q, const std::vector<float>& envelope,
                            const TonePlan& tone, double sample_rate_hz);

// Noise standard deviation that gives snr_db for a tone of that peak amplitude.
double noise_sigma_for_snr(double tone_amplitude, double snr_db, double sample_rate_hz);

void add_white_noise(std::vector<float>& out, double sigma, Rng& rng);

// Scales to the given RMS level and clips to [-1, 1], so every file uses the
// integer formats' range the same way whatever the SNR.
void normalise_rms(std::vector<float>& samples, double target_rms);

}  // namespace quality
