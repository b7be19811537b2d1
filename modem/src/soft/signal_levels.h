// Mark amplitude and noise power of the frame sums, from the past only: the
// noise from frames the search decoded as key-up, the amplitude from decoded
// marks, and quantiles of the recent frame powers until the first decodes
// exist.
// Also the fading switch: once the tracked amplitude spreads, marks may
// score weaker than the track, down to a half, and down to a quarter once
// the spread is wide; once the marks stray far from the track, the fade
// outruns it and each mark may follow a level of its own.
#pragma once

#include "soft/mark_scorer.h"

#include <complex>

namespace dahdit_internal {

class SignalLevels {
public:
    SignalLevels() { reset(); }
    void reset();

    // Every frame: its power |frame sum|^2.
    void frame(float power);
    // Frames now sum `ratio` times as many samples: what was learned carries over.
    void rescale(float ratio);
    // A decoded mark over `frames` frames whose frame sums add up to `sum`.
    void mark(std::complex<float> sum, int frames);
    // Another station keys `ratio` times the power: the marks learned so
    // far are taken at his level, the noise stays.
    void scale_marks(float ratio);
    // A frame decoded as key-up.
    void key_up(float power);

    const MarkLevels& levels() const { return levels_; }
    // True once the window holds enough frames for its quantiles.
    bool settled() const { return frames_ >= WINDOW_FRAMES / 2; }
    // Mark power over noise power of one frame, from decoded marks; 0 before.
    float signal_to_noise() const { return signal_to_noise_; }
    // Tracked amplitude over its 10 % quantile, in power, over the recent marks.
    float spread() const;

private:
    void update_levels();
    // Over the recent marks: the q quantile, and the 90 % over the 10 % one.
    float quantile(const float* values, float q) const;
    float quantile_ratio(const float* values) const;

    // A window of 16 dits: short enough that the first dah of a transmission
    // fills the top tenth, long enough to hold key-up frames as well.
    static constexpr int WINDOW_FRAMES = 64;
    float window_[WINDOW_FRAMES] = {};
    int frames_ = 0;
    float noise_power_ = 0.0f;    // from decoded key-up frames
    float carried_noise_ = 0.0f;  // the noise known before the last rescale, 0 = none
    int key_up_frames_ = 0;
    float amplitude_power_ = 0.0f;  // squared amplitude from decoded marks
    int marks_ = 0;
    static constexpr int SPREAD_MARKS = 32;
    float recent_[SPREAD_MARKS] = {};        // the track after each mark
    float recent_power_[SPREAD_MARKS] = {};  // each mark's own power
    float recent_energy_[SPREAD_MARKS] = {}; // each mark's energy over the noise
    float recent_stray_[SPREAD_MARKS] = {};  // each mark's power over the track it met
    int recent_count_ = 0;
    MarkLevels levels_;
    float signal_to_noise_ = 0.0f;
};

}  // namespace dahdit_internal
