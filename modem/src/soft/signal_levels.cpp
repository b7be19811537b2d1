#include "soft/signal_levels.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace dahdit_internal {

namespace {
constexpr float LOW_Q_TO_MEAN = 4.4814201f;  // 1 / -ln(1 - 0.2): noise power from its 20 % quantile
constexpr float LOWEST_Q_TO_MEAN = 19.496588f;  // 1 / -ln(1 - 0.05)
// Noise alone puts the 5 % quantile under this share of the 20 % one (both
// taken to the mean) in a few settled windows in a thousand.
constexpr float NOT_NOISE_BELOW = 0.05f;
constexpr float NOISE_RATE = 1.0f / 300.0f;  // about a second of key-up frames
constexpr int DECODED_KEY_UP_FRAMES = 40;
constexpr int DECODED_MARKS = 3;
constexpr int SNR_MARKS = 6;
constexpr int SETTLED_FRAMES = 16;  // the first marks decoded are the strongest of the noise too
// A strong mark moves the amplitude track almost at once, a weak one slowly,
// so the track follows fading when it can and averages noise when it must.
constexpr float ENERGY_FOR_FULL_STEP = 300.0f;
constexpr float LOWEST_STEP = 0.05f;
constexpr float HIGHEST_STEP = 0.6f;
// A strong signal's marks differ by up to about 2.5 times in power from
// mark to mark (keying, AGC, a little QSB): scored down to a quarter, a
// click in a word gap becomes a dit. Only a much wider spread, as in deep
// fades, lets them score that low.
constexpr float FADING_ON = 1.45f;
constexpr float FADING_OFF = 1.3f;
constexpr float DEEP_FADING_ON = 3.0f;
constexpr float DEEP_FADING_OFF = 1.8f;
// The track lags a fast fade, since faded marks move it little. On a strong
// signal the marks' own powers show the fade, where noise cannot spread
// them this far: 9 dB between the 10 % and 90 % quantiles.
constexpr float STRONG_MARK_ENERGY = 300.0f;  // mark energy over noise: a dit at about +3 dB at 20 WPM
constexpr float DEEP_MARK_SPREAD_ON = 8.0f;
constexpr float DEEP_MARK_SPREAD_OFF = 5.0f;
constexpr int SPREAD_MIN_MARKS = 12;
// Where the fade outruns the track, the marks stray from it: the power of
// each over the track it met, its 90 % quantile over the median, beyond
// 6 dB (fast deep fades: 9 dB and more once a trough was decoded) where
// steady signals, hand keying, slow fades and real off-air signals stay
// near 3 dB. The median, not a low quantile: noise decoded as a mark
// here and there has next to no power. Marks weaker than STRAY_MARK_ENERGY
// spread that far by noise alone.
constexpr float STRAY_ON = 4.0f;
constexpr float STRAY_OFF = 3.0f;
constexpr float STRAY_MARK_ENERGY = 40.0f;
constexpr float TINY = 1e-20f;
constexpr float AMPLITUDE_FLOOR = 0.25f;  // of the noise power
constexpr float START_SNR = 8.0f;         // per frame: about -6 dB in 2500 Hz at 20 WPM; -9 dB still keys
}  // namespace

void SignalLevels::reset()
{
    frames_ = 0;
    noise_power_ = 0.0f;
    carried_noise_ = 0.0f;
    key_up_frames_ = 0;
    amplitude_power_ = 0.0f;
    marks_ = 0;
    recent_count_ = 0;
    levels_ = MarkLevels{};
    signal_to_noise_ = 0.0f;
}

void SignalLevels::scale_marks(float ratio)
{
    amplitude_power_ *= ratio;
    for (int k = 0; k < SPREAD_MARKS; ++k) {
        recent_[k] *= ratio;
        recent_power_[k] *= ratio;
        recent_energy_[k] *= ratio;
    }
    update_levels();
}

void SignalLevels::rescale(float ratio)
{
    // A tone's frame sum grows with the frame, noise's power only with it.
    noise_power_ *= ratio;
    amplitude_power_ *= ratio * ratio;
    for (int k = 0; k < SPREAD_MARKS; ++k) {
        recent_[k] *= ratio * ratio;
        recent_power_[k] *= ratio * ratio;
    }
    // Energies over the noise stay: a mark spans fewer frames as they grow.
    // The window starts afresh; until it has settled the noise it knew
    // stands, or a transmission decoded again from a mark would take that
    // mark for the noise.
    carried_noise_ = levels_.noise_power * ratio;
    frames_ = 0;
    update_levels();
}

void SignalLevels::frame(float power)
{
    // Digital silence (a recording that starts with zeros) is no noise.
    if (!(power > TINY))
        return;
    window_[frames_ % WINDOW_FRAMES] = power;
    ++frames_;
    update_levels();
}

void SignalLevels::key_up(float power)
{
    if (!(power > TINY))
        return;
    // A plain mean over the first frames, then a running one.
    ++key_up_frames_;
    noise_power_ += std::max(NOISE_RATE, 1.0f / static_cast<float>(key_up_frames_)) * (power - noise_power_);
}

void SignalLevels::mark(std::complex<float> sum, int frames)
{
    const float n = static_cast<float>(frames);
    const float noise = levels_.noise_power;
    const float power = std::max(0.0f, (std::norm(sum) - n * noise) / (n * n));
    // Only against a track clear of the noise: one started from noise
    // would make every real mark stray.
    const bool track_clear = marks_ > 0 && amplitude_power_ * n >= STRAY_MARK_ENERGY * noise;
    const float stray = track_clear ? power / amplitude_power_ : 1.0f;
    if (marks_ == 0) {
        amplitude_power_ = power;
    } else {
        const float energy = n * power / noise;
        amplitude_power_ += std::clamp(energy / ENERGY_FOR_FULL_STEP, LOWEST_STEP, HIGHEST_STEP) * (power - amplitude_power_);
    }
    ++marks_;
    const int slot = recent_count_ % SPREAD_MARKS;
    recent_[slot] = amplitude_power_;
    recent_power_[slot] = power;
    recent_energy_[slot] = n * power / noise;
    recent_stray_[slot] = stray;
    ++recent_count_;
    const float s = spread();
    const bool strong = recent_count_ >= SPREAD_MIN_MARKS && quantile(recent_energy_, 0.5f) >= STRONG_MARK_ENERGY;
    const float mark_spread = strong ? quantile_ratio(recent_power_) : 1.0f;
    if (s > DEEP_FADING_ON || mark_spread > DEEP_MARK_SPREAD_ON)
        levels_.fading = FadeDepth::Quarter;
    else if (s > FADING_ON && levels_.fading == FadeDepth::Steady)
        levels_.fading = FadeDepth::Half;
    else if (s < FADING_OFF && mark_spread < DEEP_MARK_SPREAD_OFF)
        levels_.fading = FadeDepth::Steady;
    else if (s < DEEP_FADING_OFF && mark_spread < DEEP_MARK_SPREAD_OFF && levels_.fading == FadeDepth::Quarter)
        levels_.fading = FadeDepth::Half;
    const bool clear = recent_count_ >= SPREAD_MIN_MARKS && quantile(recent_energy_, 0.5f) >= STRAY_MARK_ENERGY;
    const float stray_spread = clear ? quantile(recent_stray_, 0.9f) / std::max(quantile(recent_stray_, 0.5f), TINY) : 1.0f;
    if (stray_spread > STRAY_ON)
        levels_.fast_fading = true;
    else if (stray_spread < STRAY_OFF)
        levels_.fast_fading = false;
}

float SignalLevels::quantile(const float* values, float q) const
{
    const int n = std::min(recent_count_, SPREAD_MARKS);
    float sorted[SPREAD_MARKS];
    std::copy(values, values + n, sorted);
    const int at = std::min(n - 1, static_cast<int>(q * static_cast<float>(n)));
    std::nth_element(sorted, sorted + at, sorted + n);
    return sorted[at];
}

float SignalLevels::quantile_ratio(const float* values) const
{
    if (std::min(recent_count_, SPREAD_MARKS) < SPREAD_MIN_MARKS)
        return 1.0f;
    return quantile(values, 0.9f) / std::max(quantile(values, 0.1f), TINY);
}

float SignalLevels::spread() const
{
    return quantile_ratio(recent_);
}

void SignalLevels::update_levels()
{
    const bool decoded = key_up_frames_ >= DECODED_KEY_UP_FRAMES && marks_ >= DECODED_MARKS;
    float low = 0.0f;
    float high = 0.0f;
    if (!decoded) {
        const int n = std::min(frames_, WINDOW_FRAMES);
        float sorted[WINDOW_FRAMES] = {};
        std::copy(window_, window_ + n, sorted);
        std::nth_element(sorted, sorted + (n * 2) / 10, sorted + n);
        low = sorted[(n * 2) / 10] * LOW_Q_TO_MEAN;
        // Keyed with long marks and short spaces (as rigs key), a strong or
        // noiseless signal leaves fewer key-up frames than a fifth of the
        // window: the 20 % quantile is then a keying edge, the noise came
        // out near the marks' power and no mark ever scored as one. Noise
        // puts its 5 % quantile at about a quarter of its 20 % one; far
        // below that, the low frames are the noise.
        if (frames_ >= WINDOW_FRAMES / 2) {
            std::nth_element(sorted, sorted + n / 20, sorted + (n * 2) / 10);
            const float lowest = sorted[n / 20] * LOWEST_Q_TO_MEAN;
            if (lowest < NOT_NOISE_BELOW * low)
                low = lowest;
        }
        // A quantile of a handful of frames may fall far below the noise;
        // their mean cannot, and a signal in it only errs on the safe side.
        if (n < SETTLED_FRAMES)
            low = carried_noise_ > 0.0f ? carried_noise_
                                        : std::accumulate(sorted, sorted + n, 0.0f) / static_cast<float>(std::max(n, 1));
        std::nth_element(sorted, sorted + (n * 9) / 10, sorted + n);
        high = sorted[(n * 9) / 10];
    }
    const float noise = key_up_frames_ >= DECODED_KEY_UP_FRAMES ? noise_power_ : low;
    levels_.noise_power = std::max(noise, TINY);
    // Before the first decoded marks the window may hold noise alone, and
    // an amplitude read from noise would let noise key: assume at least a
    // signal at the weakest level the search copies.
    const float measured = marks_ >= DECODED_MARKS ? amplitude_power_ : high - levels_.noise_power;
    signal_to_noise_ = marks_ >= SNR_MARKS ? measured / levels_.noise_power : 0.0f;
    const float amplitude_power = marks_ >= DECODED_MARKS ? measured : std::max(measured, START_SNR * levels_.noise_power);
    // A run of misread marks must not drive the track to zero, where every
    // stretch of noise would score as well as a mark.
    levels_.amplitude = std::sqrt(std::max(amplitude_power, AMPLITUDE_FLOOR * levels_.noise_power));
}

}  // namespace dahdit_internal
