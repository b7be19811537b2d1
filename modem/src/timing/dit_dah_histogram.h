// Log-scale duration histogram with a two-class (short/long) model.
#pragma once

namespace dahdit_internal {

// Learns where the boundary between two duration classes lies (dits vs dahs,
// element vs letter gaps, letter vs word gaps). Counts decay, so the model
// follows a sender who changes speed.
class DitDahHistogram {
public:
    static constexpr int BIN_COUNT = 256;

    // Fixed range and initial centres; the boundary starts at their mean. A
    // second peak counts only beyond min_peak_ratio times the first (or below
    // it divided by that).
    DitDahHistogram(float min_ms, float max_ms, float short0_ms, float long0_ms, float min_peak_ratio);

    // Decays all counts, counts d (only when min <= d <= max) and re-fits once count > 7.
    void add(float duration_ms);
    // Re-estimates short/long centres and the boundary from the smoothed bins.
    void update_boundary();
    // Empties the bins and returns the model to its initial centres.
    void clear();
    // Forces the model to short, 3*short with the boundary at 2*short.
    void seed(float short_ms);
    // Every duration learned so far times factor (> 0): the counts move by
    // as many bins, the centres and the boundary with them.
    void scale(float factor);

    bool contains(float duration_ms) const { return duration_ms >= min && duration_ms <= max; }
    // Bin index of a duration, clamped to 0..255.
    int bin_of(float duration_ms) const;
    // Duration a bin index stands for.
    float centre_of(int bin) const;
    // Decayed count of the durations from lo_ms to hi_ms.
    float weight_between(float lo_ms, float hi_ms) const;

    float min;                  // shortest duration covered, ms
    float max;                  // longest duration covered, ms
    float short0;               // initial short centre, ms
    float long0;                // initial long centre, ms
    float bins[BIN_COUNT] = {}; // decaying counts
    float total = 0.0f;         // decaying sum of all counts
    float short_centre;         // current short centre (the dit for marks), ms
    float long_centre;          // current long centre (the dah for marks), ms
    float boundary;             // current short/long decision boundary, ms
    int count = 0;              // durations added since the last clear (not decayed)
    bool converged = false;     // the last re-fit found two separate peaks

private:
    float log_range_;     // ln(max / min)
    int min_peak_bins_;   // bins a second peak must lie beyond
};

}  // namespace dahdit_internal
