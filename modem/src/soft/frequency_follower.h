// Keeps the tone at zero beat for the coherent mark sums: the phase step
// between successive frame sums measures what is left of the offset, and a
// slow loop removes it sample by sample. Only pairs of frames well above
// the noise count, so the loop does not wander during key-up. The phase
// step of a weak signal is mostly noise, so the loop slows with the
// signal-to-noise ratio: at full speed it wandered about 1 Hz at -9 dB,
// a third of a turn over a dah.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>

namespace dahdit_internal {

class FrequencyFollower {
public:
    void reset()
    {
        offset_hz_ = 0.0f;
        rotation_ = {1.0f, 0.0f};
        step_ = {1.0f, 0.0f};
        previous_ = {0.0f, 0.0f};
        average_ = {0.0f, 0.0f};
        keyed_frames_ = 0;
    }

    // Another station's tone, measured elsewhere: followed from there.
    void set_offset(float offset_hz)
    {
        offset_hz_ = std::clamp(offset_hz, -MAX_OFFSET_HZ, MAX_OFFSET_HZ);
        average_ = {0.0f, 0.0f};
        keyed_frames_ = 0;
        set_step();
    }

    // The mixer moved by delta_hz while the followed tone stayed: the offset
    // moves along, and it stays as measured as it was.
    void carry(float delta_hz)
    {
        offset_hz_ = std::clamp(offset_hz_ + delta_hz, -MAX_OFFSET_HZ, MAX_OFFSET_HZ);
        set_step();
    }

    std::complex<float> derotate(std::complex<float> x)
    {
        const std::complex<float> y = x * std::conj(rotation_);
        rotation_ *= step_;
        return y;
    }

    // After each frame sum of frame_samples samples at sample_rate_hz;
    // noise_power: mean |frame sum|^2 of noise alone; signal_to_noise:
    // mark power over noise power of one frame, 0 while unknown.
    void frame(std::complex<float> sum, int frame_samples, float sample_rate_hz, float noise_power, float signal_to_noise)
    {
        // Renormalised here, once a frame, so rounding never grows the rotation.
        rotation_ /= std::abs(rotation_);
        const float threshold = KEY_DOWN_POWER * noise_power;
        const bool keyed = std::norm(sum) > threshold && std::norm(previous_) > threshold;
        const std::complex<float> step = sum * std::conj(previous_);
        previous_ = sum;
        sample_rate_hz_ = sample_rate_hz;
        if (!keyed)
            return;
        // Plain means over the first keyed frames, so the first marks of a
        // transmission already sit near zero beat.
        ++keyed_frames_;
        const float warm = 1.0f / static_cast<float>(keyed_frames_);
        // The loop's pace is set in time, not in frames: at 5 WPM a frame
        // is four times as long and keyed frames four times as rare, and
        // with the pace of 20 WPM's frames a drift of 0.5 Hz/s was followed
        // 2 Hz behind, half a turn over a dit, and every mark fell apart.
        const float frame_s = static_cast<float>(frame_samples) / sample_rate_hz;
        const float slow = std::max(1.0f, frame_s / REFERENCE_FRAME_S);
        average_ += std::max(std::min(1.0f, slow * AVERAGING), warm) * (step - average_);
        if (std::norm(average_) <= 0.0f)
            return;
        const float residual_hz = std::arg(average_) * sample_rate_hz / (6.2831853f * static_cast<float>(frame_samples));
        // The noise in a phase step goes as 1 / signal-to-noise; so does the gain.
        const float pace = std::clamp(signal_to_noise / FULL_PACE_SNR, SLOWEST_PACE, 1.0f);
        offset_hz_ = std::clamp(offset_hz_ + pace * std::max(slow * GAIN, 0.25f * warm) * residual_hz, -MAX_OFFSET_HZ, MAX_OFFSET_HZ);
        set_step();
    }

    float offset_hz() const { return offset_hz_; }
    // The offset is the follower's own measure, not the one it was set to:
    // it has averaged over as many keyed frames as its phase average spans.
    bool measured() const { return static_cast<float>(keyed_frames_) * AVERAGING >= 1.0f; }

private:
    void set_step()
    {
        const float radians = 6.2831853f * offset_hz_ / sample_rate_hz_;
        step_ = {std::cos(radians), std::sin(radians)};
    }

    static constexpr float AVERAGING = 0.1f;  // about 10 frames
    static constexpr float GAIN = 0.03f;      // about 30 keyed frames, a second at 20 WPM
    static constexpr float REFERENCE_FRAME_S = 0.015f;  // a quarter dit at 20 WPM; shorter frames keep these figures
    // Full speed from about 0 dB in 2500 Hz at 20 WPM, where a drift of
    // 1 Hz/s must still be followed.
    static constexpr float FULL_PACE_SNR = 40.0f;
    static constexpr float SLOWEST_PACE = 0.03f;
    static constexpr float MAX_OFFSET_HZ = 60.0f;  // another station up to 50 Hz off
    static constexpr float KEY_DOWN_POWER = 4.0f;  // of the noise power
    float sample_rate_hz_ = 8000.0f;
    float offset_hz_ = 0.0f;
    std::complex<float> rotation_{1.0f, 0.0f};
    std::complex<float> step_{1.0f, 0.0f};
    std::complex<float> previous_{0.0f, 0.0f};
    std::complex<float> average_{0.0f, 0.0f};
    int keyed_frames_ = 0;
};

}  // namespace dahdit_internal
