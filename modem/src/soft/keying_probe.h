// Reads the first marks and gaps of a transmission straight from the raw
// baseband sub-frames, independent of any speed: after a pause the next
// over may come from another operator, at another speed, tone and level,
// and the search, whose frames are cut to the last sender's dit, cannot
// tell. Keys on a threshold between the noise and the strongest sub-frame
// since the transmission began, fits a dit to the lengths of the marks and
// gaps over any speed in range, and measures the tone offset from the
// phase steps between key-down sub-frames. A slow sender's marks are long
// enough to average the power over more sub-frames, which keeps noise from
// splitting them at low signal-to-noise ratios.
#pragma once

#include <complex>

namespace dahdit_internal {

class KeyingProbe {
public:
    // subframe_ms: the length of one sub-frame; the fitted dit lies in
    // [shortest_dit_ms, longest_dit_ms], and is at least three windows; averaged: powers averaged (at
    // most MAX_AVERAGED).
    KeyingProbe(float subframe_ms, float shortest_dit_ms, float longest_dit_ms, int averaged);

    static constexpr int SMOOTHING = 3;  // sub-frames summed coherently
    static constexpr int MAX_AVERAGED = 16;
    // Sub-frames of the power average.
    int window() const { return SMOOTHING + averaged_ - 1; }

    void reset();
    // A new transmission: its elements are counted afresh; the noise stays.
    void start();
    void subframe(std::complex<float> x);

    int marks() const { return marks_; }
    // The dit that fits the elements since start() best, ms; 0 before a mark.
    float dit_ms() const { return dit_ms_; }
    // That dit fits the elements well: they are Morse, not noise.
    bool fits() const;
    // Mean cost per element of reading them at dit_ms; fit_cost() at the best.
    float cost_at(float dit_ms) const;
    float fit_cost() const { return fit_cost_; }
    // Tone offset from the sub-frames keyed since start(), Hz.
    float offset_hz() const;
    // Mean key-down power since start() less the noise's; 0 before a mark.
    float signal_power() const;

private:
    void element(bool mark, int subframes);
    void forget_elements();
    void fit();
    void keep_noise(float power);
    float cost_at(float dit_ms, float& bias_ms) const;

    static constexpr int MAX_ELEMENTS = 24;  // about the first three characters
    const float subframe_ms_;
    const float shortest_dit_ms_;
    const float longest_dit_ms_;
    const int averaged_;
    const float key_noise_;
    const float clear_signal_;
    std::complex<float> recent_[SMOOTHING] = {};
    float powers_[MAX_AVERAGED] = {};
    float partial_sums_[MAX_AVERAGED] = {};  // of powers_[0..k], added in order
    int power_slot_ = 0;                     // where the next power goes
    std::complex<float> previous_{0.0f, 0.0f};
    int count_ = 0;
    static constexpr int NOISE_KEPT = 512;  // two seconds of powers, one in four
    float noise_powers_[NOISE_KEPT] = {};
    // The same powers in ascending order, kept so as each one comes: the
    // quantile is then read, not searched for.
    float sorted_powers_[NOISE_KEPT] = {};
    int kept_ = 0;
    float noise_ = 0.0f;  // the 10 % quantile of noise_powers_
    float peak_ = 0.0f;
    float mark_peak_ = 0.0f;   // strongest power of the key-down in progress
    float marks_peak_ = 0.0f;  // strongest of the marks counted
    bool key_down_ = false;
    int run_ = 0;      // sub-frames in the current state
    int against_ = 0;  // sub-frames in a row that disagree with it
    bool started_ = false;  // a mark since start()
    int marks_ = 0;
    float element_ms_[MAX_ELEMENTS] = {};
    bool element_mark_[MAX_ELEMENTS] = {};
    int elements_ = 0;
    float dit_ms_ = 0.0f;
    float fit_cost_ = 0.0f;  // per element
    std::complex<float> phase_steps_{0.0f, 0.0f};
    double key_down_power_ = 0.0;
    int key_down_subframes_ = 0;
};

}  // namespace dahdit_internal
