/*
 * Sorts durations into bins of equal width in log time, so a speed change shifts the pattern
 * without stretching it. Each accepted duration fades the old counts and, past the warm-up,
 * triggers a re-fit that derives both centres and the boundary from the bins. Seeding overrides
 * only those derived values, so it holds until the next re-fit.
 */
#include "timing/dit_dah_histogram.h"

#include <algorithm>
#include <cmath>

namespace dahdit_internal {

namespace {
// A count halves after about 86 further additions, and the total levels off near 1 / (1 - 0.992) =
// 125.
constexpr float DECAY = 0.992f;            // per added duration: old counts fade
constexpr int REFIT_AFTER = 7;             // re-fit only once more than this many were added
constexpr float MIN_PEAK_SHARE = 0.05f;    // a second peak below this share is noise
}  // namespace

// log_range_ must be initialised before min_peak_bins_, which divides by it. For 5 to 2000 ms and
// a ratio of 2 the distance is 29 bins.
DitDahHistogram::DitDahHistogram(float min_ms, float max_ms, float short0_ms, float long0_ms,
                                 float min_peak_ratio)
    : min(min_ms), max(max_ms), short0(short0_ms), long0(long0_ms),
      short_centre(short0_ms), long_centre(long0_ms),
      boundary((short0_ms + long0_ms) / 2.0f),
      log_range_(std::log(max_ms / min_ms)),
      min_peak_bins_(static_cast<int>(std::log(min_peak_ratio) / log_range_ * (BIN_COUNT - 1)))
{
}

int DitDahHistogram::bin_of(float duration_ms) const
{
    const float position = std::log(duration_ms / min) / log_range_ * (BIN_COUNT - 1);
    // Compare before converting: a far-out duration must not overflow the int.
    if (!(position > 0.0f))
        return 0;
    if (position >= BIN_COUNT - 1)
        return BIN_COUNT - 1;
    return static_cast<int>(position);
}

// Gives the bin's lower edge, since bin_of truncates: with 5 to 2000 ms, 60 ms falls in bin 105,
// which reads back as about 58.9 ms.
float DitDahHistogram::centre_of(int bin) const
{
    return min * std::exp(static_cast<float>(bin) / (BIN_COUNT - 1) * log_range_);
}

float DitDahHistogram::weight_between(float lo_ms, float hi_ms) const
{
    float weight = 0.0f;
    for (int bin = bin_of(lo_ms); bin <= bin_of(hi_ms); ++bin)
        weight += bins[bin];
    return weight;
}

void DitDahHistogram::add(float duration_ms)
{
    if (!contains(duration_ms))
        return;
    for (float& b : bins)
        b *= DECAY;
    total *= DECAY;
    bins[bin_of(duration_ms)] += 1.0f;
    total += 1.0f;
    ++count;
    if (count > REFIT_AFTER)
        update_boundary();
}

void DitDahHistogram::update_boundary()
{
    float smoothed[BIN_COUNT];
    for (int i = 0; i < BIN_COUNT; ++i) {
        float s = bins[i];
        if (i > 0)
            s += 0.5f * bins[i - 1];
        if (i < BIN_COUNT - 1)
            s += 0.5f * bins[i + 1];
        smoothed[i] = s;
    }

    const int p = static_cast<int>(std::max_element(smoothed, smoothed + BIN_COUNT) - smoothed);
    int q = p < 129 ? BIN_COUNT - 1 : 0;
    for (int j = 0; j < BIN_COUNT; ++j)
        if (std::abs(j - p) > min_peak_bins_ && smoothed[j] > smoothed[q])
            q = j;

    // A lone peak is taken as the short class and the long one is placed by the initial ratio: a
    // peak at 60 ms with ratio 3 gives 180 ms and a boundary near 104 ms.
    if (q == p || smoothed[q] < MIN_PEAK_SHARE * smoothed[p]) {
        const float ratio = long0 / short0;
        short_centre = centre_of(p);
        long_centre = short_centre * ratio;
        boundary = short_centre * std::sqrt(ratio);
        converged = false;
        return;
    }

    const int lo = std::min(p, q);
    const int hi = std::max(p, q);
    const int valley = static_cast<int>(std::min_element(smoothed + lo, smoothed + hi + 1) - smoothed);
    short_centre = centre_of(lo);
    long_centre = centre_of(hi);
    // Between well-separated peaks many bins may be empty and the first is taken as the valley, so
    // the limits matter: centres of 60 and 180 ms keep the boundary within 90 to 144 ms.
    boundary = std::min(0.8f * long_centre, std::max(1.5f * short_centre, centre_of(valley)));
    converged = true;
}

void DitDahHistogram::clear()
{
    std::fill(bins, bins + BIN_COUNT, 0.0f);
    total = 0.0f;
    count = 0;
    converged = false;
    short_centre = short0;
    long_centre = long0;
    boundary = (short0 + long0) / 2.0f;
}

void DitDahHistogram::seed(float short_ms)
{
    short_centre = short_ms;
    long_centre = 3.0f * short_ms;
    boundary = 2.0f * short_ms;
}

void DitDahHistogram::scale(float factor)
{
    // On a log axis a factor is a constant shift: 1.5 moves counts up 17 bins for 5 to 2000 ms.
    const int shift = static_cast<int>(std::lround(std::log(factor) / log_range_ * (BIN_COUNT - 1)));
    float moved[BIN_COUNT] = {};
    for (int i = 0; i < BIN_COUNT; ++i) {
        const int to = i + shift;
        if (to >= 0 && to < BIN_COUNT)
            moved[to] = bins[i];
    }
    std::copy(moved, moved + BIN_COUNT, bins);
    short_centre *= factor;
    long_centre *= factor;
    boundary *= factor;
}

}  // namespace dahdit_internal
