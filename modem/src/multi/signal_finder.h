// Tells keyed CW signals from noise, carriers, key clicks and sidebands in
// every bin of the band at once: per bin a noise floor, a mark level, a
// keyed state and its recent starts and share, as the single-signal tone
// search keeps for its range, plus how often a bin keys only together with
// a much stronger neighbour, how steady the level of its marks is, how
// smooth its marks are inside (for fading stations, whose mark levels
// wander), and the noise level of each stretch of the band.
#pragma once

#include "multi/band_analysis.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dahdit_internal {

class SignalFinder {
public:
    // Watches bins first_bin..last_bin of the band (each with a neighbour on
    // either side inside the band's kept bins).
    SignalFinder(const BandLayout& layout, int first_bin, int last_bin);

    // One block of the band; call after every block.
    void analyse(const BandAnalysis& band);

    // Keyed bins that look like signals of their own, strongest first.
    const std::vector<int>& candidates() const { return candidates_; }

    // Bin within one of k where the power peaks now, if it is keyed now and
    // was in the block before; otherwise -1. Noise lifts a bin for single
    // blocks, a mark, seen through a window two blocks long, for at least two.
    int keyed_peak_near(int k) const;
    // Tone of the signal peaking at bin k, from the mark levels around it.
    float fine_hz(int k) const;
    // Mark level over the noise floor at bin k, dB.
    float contrast_db(int k) const;
    // Block at which bin k last started keying (on for two blocks, a peak of
    // its own) after a quiet spell; NEVER_ACTIVE for a bin that has not.
    static constexpr int64_t NEVER_ACTIVE = INT64_MAX;
    int64_t activity_start(int k) const { return activity_start_[index(k)]; }

private:
    size_t index(int k) const { return static_cast<size_t>(k - first_ + 1); }
    float floor_at(int k) const;
    bool is_broadband();
    void mark_ended(size_t i);
    void update_lowest_floor();
    void update_segment_noise(int64_t now);
    void update_leakage();
    void update_sidebands();
    void update_in_step(int64_t now);
    void find_candidates();
    bool is_local_peak(int k) const;
    bool looks_fading(int k) const;  // keyed like a fading station, not like noise
    bool is_own_peak_now(size_t i) const;  // the smoothed power peaks at entry i in this block

    BandLayout layout_;
    int first_;
    int last_;
    // Per-block constants derived from time constants in seconds.
    float floor_rise_;
    float floor_rise_keyed_;
    float peak_fall_;
    float window_decay_;
    int warmup_blocks_;
    int sideband_reach_;
    int in_step_reach_;
    int quiet_restart_blocks_;
    int64_t blocks_ = 0;
    int broadband_blocks_ = 0;
    float typical_power_ = 0.0f;
    float strongest_ = 0.0f;
    int segment_bins_;
    // Per segment of segment_bins_ bins from first_.
    std::vector<float> segment_noise_;
    std::vector<float> lowest_floor_;
    std::vector<float> scratch_;

    // One entry per bin from first - 1 to last + 1.
    std::vector<float> power_;
    std::vector<float> smoothed_;
    std::vector<float> leakage_;  // what strong peaks nearby spill into each bin
    std::vector<float> floor_;
    std::vector<float> peak_;
    // The same from the unsmoothed bins: where signals 50 Hz apart and of
    // unequal strength still show as two peaks.
    std::vector<float> sharp_peak_;
    std::vector<float> mark_power_;
    std::vector<float> onsets_;
    std::vector<float> duty_;
    std::vector<float> keyed_;   // decaying count of keyed blocks
    std::vector<float> shared_;  // of those, with a much stronger neighbour keyed too
    std::vector<char> on_;
    std::vector<int> on_run_;  // consecutive keyed blocks
    std::vector<float> run_peak_;    // highest raw power of the mark under way
    std::vector<float> mark_level_;  // that of the last mark long enough to show its level
    std::vector<float> steady_;      // share of recent marks at the level of the one before
    std::vector<float> last_raw_;         // raw power one block ago
    std::vector<float> before_last_raw_;  // and two
    std::vector<float> step_db_sum_;      // level steps inside the mark under way, dB
    std::vector<int> steps_;              // how many
    std::vector<float> smooth_;      // share of recent long marks smooth inside
    std::vector<int64_t> mark_start_;  // block at which the mark under way, or the last, began
    std::vector<int64_t> mark_stop_;   // block at which the last mark ended
    std::vector<float> in_step_;       // share of recent marks in step with a much stronger neighbour
    std::vector<int64_t> last_on_;
    std::vector<int64_t> activity_start_;
    std::vector<int> on_peaks_;
    std::vector<int> candidates_;
};

}  // namespace dahdit_internal
