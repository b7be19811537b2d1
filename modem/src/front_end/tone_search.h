// Finds the keyed tone in a frequency range and follows it: block by block it
// tells a keyed signal from noise and from a steady carrier, tracks the fine
// frequency of the signal it follows, and keeps that signal until it is gone.
#pragma once

#include "front_end/block_spectrum.h"

#include <algorithm>
#include <array>

namespace dahdit_internal {

// What the search wants the mixer to do after a block.
struct ToneChange {
    float tone_hz = 0.0f;
    bool new_signal = false;  // another signal, not the followed one drifting
};

class ToneSearch {
public:
    // Range of the search in Hz, either way round; clamped to what the
    // 8000 Hz stream carries (a NaN bound counts as the lowest).
    ToneSearch(float min_hz, float max_hz, float start_tone_hz);

    // Forgets every statistic and the followed signal; the tone stays.
    void reset();

    // One internal sample. Returns true, with change filled in, when a block
    // has ended and the tone to listen on should move.
    bool process(float y, ToneChange& change)
    {
        block_[fill_++] = y;
        if (fill_ < BlockSpectrum::BLOCK)
            return false;
        fill_ = 0;
        return analyse_block(change);
    }

    // The host chose a tone: follow whatever is keyed there, as if acquired.
    void follow(float tone_hz);
    // The host put the tone back to its default: search the whole range again.
    void release(float tone_hz);

    // Samples until, and including, the one that ends the current block.
    int samples_to_block_end() const { return BlockSpectrum::BLOCK - fill_; }
    // Takes samples that do not end a block (count < samples_to_block_end()).
    void store(const float* y, int count)
    {
        std::copy(y, y + count, block_.begin() + fill_);
        fill_ += count;
    }

    float tone_hz() const { return tone_hz_; }
    bool following() const { return following_; }
    // A keyed signal has been seen and the search is still looking for the
    // strongest one before it takes any.
    bool choosing() const { return !following_ && candidate_blocks_ > 0; }

private:
    static constexpr int BINS = BlockSpectrum::BINS;

    bool analyse_block(ToneChange& change);
    void update_bins();
    bool is_broadband();
    void update_lowest_floor();
    static float next_floor(float floor, float power);
    float floor_at(int k) const { return std::max(floor_[k], lowest_floor_); }
    int best_candidate(float min_contrast, int excluded, bool takeover) const;
    float contrast(int k) const { return peak_[k] / floor_at(k); }
    int strongest_bin_near(const std::array<float, BINS>& level, float hz, int reach) const;
    float fine_hz(int bin) const;
    void start_following(int bin);
    void track_followed();
    bool followed_is_keyed() const;
    bool is_mark_peak(int k) const;
    bool keyed_at_peak(int k) const;
    bool retune_to(float hz, bool new_signal, ToneChange& change);

    float min_hz_;
    float max_hz_;
    int first_bin_;  // bins analysed, with a margin of one on each side
    int last_bin_;
    int guard_first_;  // bins looked at for the strongest signal nearby
    int guard_last_;
    BlockSpectrum spectrum_;
    std::array<float, BlockSpectrum::BLOCK> block_{};
    int fill_ = 0;
    int blocks_ = 0;

    std::array<float, BINS> power_{};     // this block, per bin
    std::array<float, BINS> smoothed_{};  // this block, over three neighbouring bins
    std::array<float, BINS> floor_{};     // slow-rising, fast-falling noise reference
    std::array<float, BINS> peak_{};      // fast-rising, slow-falling mark level
    std::array<float, BINS> onsets_{};    // decaying count of key-down starts, about two seconds
    std::array<float, BINS> duty_{};      // decaying share of keyed blocks, same window
    std::array<float, BINS> peak_duty_{};  // of keyed blocks at a peak of the spectrum, same window
    std::array<bool, BINS> on_{};
    std::array<float, BINS> mark_power_{};  // followed signal's spectrum while keyed
    float typical_power_ = 0.0f;            // power of a typical bin, smoothed over a few blocks
    float strongest_ = 0.0f;                // strongest bin in and around the range, slowly falling
    float lowest_floor_ = 0.0f;             // no floor counts as lower than this
    int broadband_blocks_ = 0;

    float tone_hz_;
    bool following_ = false;
    int followed_bin_ = 0;
    int quiet_blocks_ = 0;
    int followed_blocks_ = 0;  // since the search took the followed signal
    int candidate_blocks_ = 0;  // since a keyed signal was first seen, while none is followed
    int window_bin_ = -1;       // the last best keyed bin seen since then
    std::array<float, BINS> keyed_since_{};   // keyed blocks per bin since then, while it is a guess
    std::array<float, BINS> shared_since_{};  // of those, blocks with the followed signal keyed too
    bool followed_on_ = false;  // keyed in this block
};

}  // namespace dahdit_internal
