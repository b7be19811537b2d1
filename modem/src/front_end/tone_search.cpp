#include "front_end/tone_search.h"

#include "front_end/spectral_peak.h"

#include <algorithm>
#include <cmath>

namespace dahdit_internal {

namespace {
constexpr float BIN_HZ = BlockSpectrum::BIN_HZ;
constexpr float LOWEST_HZ = 2.0f * BIN_HZ;  // below this the window's DC leakage dominates
constexpr float HIGHEST_HZ = 3800.0f;       // the top bins keep their neighbours below half the rate

// Per-bin trackers, per 32 ms block. The floor rises 0.1 dB a block (3 dB a
// second), so a steady carrier fills its own floor within seconds, but a dah
// at 5 WPM lifts it by barely 2 dB.
constexpr float FLOOR_FALL = 0.25f;
constexpr float FLOOR_RISE = 1.023f;
// A floor far above the bin, as after warming up on a strong signal, halves
// every block, or it would take a second to come down through the gaps.
constexpr float FAR_BELOW = 0.1f;
constexpr float FLOOR_HALVING = 0.5f;
constexpr float PEAK_RISE = 0.5f;
constexpr float PEAK_FALL = 0.977f;
constexpr float MARK_POWER_RATE = 0.05f;  // about 20 keyed blocks

// Key-down in a bin: the smoothed power this far above the bin's floor; up
// again below the lower ratio. Chosen so that white noise starts a key-down
// in a given bin only about once a minute.
constexpr float ON_RATIO = 12.0f;
constexpr float OFF_RATIO = 4.0f;

// A bin counts as keyed with this many key-down starts in the last couple of
// seconds (2.3 at 5 WPM, about 9 at 20 WPM), keyed for a good share of that
// time, and with a mark level well clear of its floor. Noise keys a bin in
// single blocks, far too rarely to fill the share; a carrier has no starts.
constexpr float WINDOW_DECAY = 1.0f - 1.0f / 62.0f;  // about two seconds
constexpr float ACQUIRE_ONSETS = 2.5f;
constexpr float ACQUIRE_DUTY = 0.2f;
// The followed signal is quiet once its share of keyed blocks at a spectral
// peak has decayed to this, about four seconds after it stopped, and gone
// after two more quiet seconds: a station taking short turns with another is
// kept.
constexpr float QUIET_DUTY = 0.05f;
// Keyed peaks this near the followed bin (about 60 Hz) count as the followed
// station: the tone loop copies them where it is, as in a contact on one
// frequency. Farther, a peak is another station.
constexpr int SAME_STATION_BINS = 2;
constexpr int GONE_QUIET_BLOCKS = 62;
constexpr float ACQUIRE_CONTRAST = 10.0f;  // 10 dB
// The first station keyed may be the weaker of two: once anything is keyed
// the search looks on for a second and a half and then takes the strongest
// keyed signal, as an operator would click on it. The decoder keeps the
// audio meanwhile and decodes it at the tone taken, so the wait costs no copy.
constexpr int ACQUIRE_WINDOW_BLOCKS = 47;
constexpr int WARMUP_BLOCKS = 8;           // floors settle before anything is taken
// For its first three seconds an acquisition is only a guess. Noise pumped
// by a receiver's gain control looks keyed in the gaps of a strong signal,
// and can be taken before that signal's own statistics have built up. So a
// clearer signal takes over when it was keyed together with the followed one
// less than half as often as chance would have it: the followed one lives in
// its gaps. An independent second signal does not take over.
constexpr int CONFIRM_BLOCKS = 94;
constexpr float TAKEOVER_CONTRAST = 2.0f;  // 3 dB
constexpr float TAKEOVER_KEYED_BLOCKS = 16.0f;
constexpr float TAKEOVER_SHARED = 0.5f;

// Lower bounds of every floor: a share of the typical bin's power, which in
// noise the floors settle just above, and 40 dB under the strongest bin.
constexpr float TYPICAL_RATE = 0.1f;
constexpr float TYPICAL_FLOOR_SHARE = 0.6f;
constexpr float DYNAMIC_RANGE = 1e-4f;
constexpr float TINY_POWER = 1e-30f;
constexpr int GUARD_BINS = 12;  // 375 Hz, past any keying sidebands worth the name

// In noise the median bin is about twice its floor.
constexpr float BROADBAND_RATIO = 3.5f;
constexpr int MAX_SKIPPED_BLOCKS = 8;

// Retune once the followed signal has drifted this far; the tracking loop
// handles what is left.
constexpr float DRIFT_STEP_HZ = 5.0f;
// An acquisition this close to the tone in use is the same signal again.
constexpr float SAME_SIGNAL_HZ = 40.0f;
constexpr int TRACK_REACH_BINS = 3;
// A tone the host chose counts as keyed for a few seconds, so a signal that
// is between words there is not left at once.
constexpr float HOST_CHOICE_DUTY = 0.3f;
}  // namespace

ToneSearch::ToneSearch(float min_hz, float max_hz, float start_tone_hz)
    : tone_hz_(start_tone_hz)
{
    const auto bounded = [](float hz) { return hz > LOWEST_HZ ? std::min(hz, HIGHEST_HZ) : LOWEST_HZ; };
    min_hz_ = std::min(bounded(min_hz), bounded(max_hz));
    max_hz_ = std::max(bounded(min_hz), bounded(max_hz));
    first_bin_ = static_cast<int>(std::floor(min_hz_ / BIN_HZ)) - 1;
    last_bin_ = static_cast<int>(std::ceil(max_hz_ / BIN_HZ)) + 1;
    guard_first_ = std::max(0, first_bin_ - 1 - GUARD_BINS);
    guard_last_ = std::min(BINS - 1, last_bin_ + 1 + GUARD_BINS);
    reset();
}

void ToneSearch::reset()
{
    fill_ = 0;
    blocks_ = 0;
    power_.fill(0.0f);
    smoothed_.fill(0.0f);
    floor_.fill(0.0f);
    peak_.fill(0.0f);
    onsets_.fill(0.0f);
    duty_.fill(0.0f);
    peak_duty_.fill(0.0f);
    on_.fill(false);
    mark_power_.fill(0.0f);
    followed_on_ = false;
    typical_power_ = 0.0f;
    strongest_ = 0.0f;
    lowest_floor_ = TINY_POWER;
    broadband_blocks_ = 0;
    following_ = false;
    followed_bin_ = 0;
    candidate_blocks_ = 0;
    window_bin_ = -1;
}

void ToneSearch::follow(float tone_hz)
{
    tone_hz_ = tone_hz;
    following_ = true;
    quiet_blocks_ = 0;
    followed_blocks_ = CONFIRM_BLOCKS;  // the host's choice is no guess
    followed_bin_ = std::clamp(static_cast<int>(std::lround(tone_hz / BIN_HZ)), first_bin_ + 1, last_bin_ - 1);
    for (int k = followed_bin_ - 1; k <= followed_bin_ + 1; ++k) {
        duty_[k] = std::max(duty_[k], HOST_CHOICE_DUTY);
        peak_duty_[k] = std::max(peak_duty_[k], HOST_CHOICE_DUTY);
    }
}

void ToneSearch::release(float tone_hz)
{
    tone_hz_ = tone_hz;
    following_ = false;
    candidate_blocks_ = 0;
}

bool ToneSearch::analyse_block(ToneChange& change)
{
    spectrum_.analyse(block_, guard_first_, guard_last_, power_);
    update_bins();
    if (++blocks_ <= WARMUP_BLOCKS)
        return false;

    int bin = -1;
    if (following_) {
        track_followed();
        if (following_ && ++followed_blocks_ < CONFIRM_BLOCKS)
            bin = best_candidate(contrast(followed_bin_) * TAKEOVER_CONTRAST, followed_bin_, true);
        if (following_ && bin < 0)
            return followed_is_keyed() && retune_to(fine_hz(followed_bin_), false, change);
    } else {
        bin = best_candidate(ACQUIRE_CONTRAST, -1, false);
        if (bin < 0 && candidate_blocks_ == 0)
            return false;
        // A slow signal passes the keyed test only now and then; the last
        // bin that passed stands for it when the look ends between passes.
        if (bin >= 0)
            window_bin_ = bin;
        if (++candidate_blocks_ < ACQUIRE_WINDOW_BLOCKS)
            return false;
        candidate_blocks_ = 0;
        bin = window_bin_;
    }
    if (bin < 0)
        return false;
    const bool same_signal = std::fabs(fine_hz(bin) - tone_hz_) <= SAME_SIGNAL_HZ;
    start_following(bin);
    return retune_to(fine_hz(followed_bin_), !same_signal, change);
}

void ToneSearch::update_bins()
{
    for (int k = first_bin_; k <= last_bin_; ++k)
        smoothed_[k] = 0.25f * power_[k - 1] + 0.5f * power_[k] + 0.25f * power_[k + 1];
    if (blocks_ < WARMUP_BLOCKS) {
        // The mean of the first blocks: one quiet block as the floor would
        // leave it far too low for seconds, and noise would look keyed.
        for (int k = first_bin_; k <= last_bin_; ++k) {
            floor_[k] += (smoothed_[k] - floor_[k]) / static_cast<float>(blocks_ + 1);
            peak_[k] = floor_[k];
        }
        return;
    }
    update_lowest_floor();
    if (is_broadband())
        return;

    for (int k = first_bin_; k <= last_bin_; ++k) {
        const float s = smoothed_[k];
        floor_[k] = next_floor(floor_[k], s);
        peak_[k] = s > peak_[k] ? peak_[k] + (s - peak_[k]) * PEAK_RISE : std::max(s, peak_[k] * PEAK_FALL);
        const float reference = floor_at(k);
        onsets_[k] *= WINDOW_DECAY;
        if (!on_[k] && s > ON_RATIO * reference) {
            on_[k] = true;
            onsets_[k] += 1.0f;
        } else if (on_[k] && s < OFF_RATIO * reference) {
            on_[k] = false;
        }
        duty_[k] = duty_[k] * WINDOW_DECAY + (on_[k] ? 1.0f - WINDOW_DECAY : 0.0f);
    }
    for (int k = first_bin_; k <= last_bin_; ++k)
        peak_duty_[k] = peak_duty_[k] * WINDOW_DECAY + (keyed_at_peak(k) ? 1.0f - WINDOW_DECAY : 0.0f);
    // Around the followed signal the spectrum is learned while that signal is
    // keyed, so its shape is measured consistently across its bins.
    followed_on_ = following_ && (on_[followed_bin_ - 1] || on_[followed_bin_] || on_[followed_bin_ + 1]);
    if (following_ && followed_blocks_ < CONFIRM_BLOCKS) {
        for (int k = first_bin_; k <= last_bin_; ++k) {
            keyed_since_[k] += on_[k] ? 1.0f : 0.0f;
            shared_since_[k] += on_[k] && followed_on_ ? 1.0f : 0.0f;
        }
    }
    for (int k = first_bin_; k <= last_bin_; ++k) {
        const bool near_followed = following_ && std::abs(k - followed_bin_) <= TRACK_REACH_BINS;
        if (near_followed ? followed_on_ : on_[k])
            mark_power_[k] += (power_[k] - mark_power_[k]) * MARK_POWER_RATE;
    }
}

float ToneSearch::next_floor(float floor, float power)
{
    if (power >= floor)
        return std::min(power, floor * FLOOR_RISE);
    if (power < FAR_BELOW * floor)
        return floor * FLOOR_HALVING;
    return floor + (power - floor) * FLOOR_FALL;
}

// Two bounds under every bin's own floor. The typical bin follows a sudden
// rise of the noise, after silence say, within a few blocks, where the floors
// alone would take seconds. And nothing far below the
// strongest bin counts, also one just outside the range: without noise, the
// window's sidelobes and the keying sidebands of a clean signal would stand
// infinitely above an empty floor.
void ToneSearch::update_lowest_floor()
{
    // The mean of the bins below the block's mean: a median, near enough,
    // that a few strong signals do not move, without sorting every block.
    float sum = 0.0f;
    for (int k = first_bin_; k <= last_bin_; ++k)
        sum += smoothed_[k];
    const float mean = sum / static_cast<float>(last_bin_ - first_bin_ + 1);
    float low_sum = 0.0f;
    int low_count = 0;
    for (int k = first_bin_; k <= last_bin_; ++k) {
        if (smoothed_[k] <= mean) {
            low_sum += smoothed_[k];
            ++low_count;
        }
    }
    const float typical = low_count > 0 ? low_sum / static_cast<float>(low_count) : mean;
    typical_power_ += (typical - typical_power_) * TYPICAL_RATE;
    float strongest = 0.0f;
    for (int k = guard_first_; k <= guard_last_; ++k)
        strongest = std::max(strongest, power_[k]);
    strongest_ = std::max(strongest, strongest_ * PEAK_FALL);
    lowest_floor_ = std::max({strongest_ * DYNAMIC_RANGE, typical_power_ * TYPICAL_FLOOR_SHARE, TINY_POWER});
}

// A static crash lifts every bin at once, so most bins sit well above their
// floors; a keyed signal lifts only a few. Such blocks are skipped, unless
// they go on so long that the noise itself has risen.
bool ToneSearch::is_broadband()
{
    int lifted = 0;
    for (int k = first_bin_; k <= last_bin_; ++k)
        lifted += smoothed_[k] > BROADBAND_RATIO * floor_at(k) ? 1 : 0;
    const bool broadband = 2 * lifted > last_bin_ - first_bin_ + 1;
    broadband_blocks_ = broadband ? broadband_blocks_ + 1 : 0;
    return broadband && broadband_blocks_ <= MAX_SKIPPED_BLOCKS;
}

// The keyed bin in range with the highest contrast above min_contrast, away
// from the bin excluded; -1 when there is none. For a takeover the bin must
// also have been keyed while the followed signal was not.
int ToneSearch::best_candidate(float min_contrast, int excluded, bool takeover) const
{
    const float followed_duty =
        following_ ? std::max({duty_[followed_bin_ - 1], duty_[followed_bin_], duty_[followed_bin_ + 1]}) : 0.0f;
    int best = -1;
    float best_contrast = min_contrast;
    for (int k = first_bin_ + 1; k <= last_bin_ - 1; ++k) {
        if (onsets_[k] < ACQUIRE_ONSETS || duty_[k] < ACQUIRE_DUTY || peak_[k] < peak_[k - 1] ||
            peak_[k] <= peak_[k + 1] || std::abs(k - excluded) <= TRACK_REACH_BINS)
            continue;
        if (takeover && (keyed_since_[k] < TAKEOVER_KEYED_BLOCKS ||
                         shared_since_[k] > TAKEOVER_SHARED * followed_duty * keyed_since_[k]))
            continue;
        const float hz = static_cast<float>(k) * BIN_HZ;
        if (contrast(k) > best_contrast && hz >= min_hz_ - BIN_HZ && hz <= max_hz_ + BIN_HZ) {
            best = k;
            best_contrast = contrast(k);
        }
    }
    return best;
}

int ToneSearch::strongest_bin_near(const std::array<float, BINS>& level, float hz, int reach) const
{
    const int centre = static_cast<int>(std::lround(hz / BIN_HZ));
    const int lo = std::max(first_bin_ + 1, centre - reach);
    const int hi = std::min(last_bin_ - 1, centre + reach);
    int best = std::clamp(centre, first_bin_ + 1, last_bin_ - 1);
    for (int k = lo; k <= hi; ++k)
        if (level[k] > level[best])
            best = k;
    return best;
}

float ToneSearch::fine_hz(int bin) const
{
    const float offset =
        parabolic_peak_offset(mark_power_[bin - 1], mark_power_[bin], mark_power_[bin + 1]);
    return std::clamp((static_cast<float>(bin) + offset) * BIN_HZ, min_hz_, max_hz_);
}

void ToneSearch::start_following(int bin)
{
    following_ = true;
    candidate_blocks_ = 0;
    quiet_blocks_ = 0;
    followed_blocks_ = 0;
    keyed_since_.fill(0.0f);
    shared_since_.fill(0.0f);
    followed_bin_ = strongest_bin_near(mark_power_, static_cast<float>(bin) * BIN_HZ, 1);
}

void ToneSearch::track_followed()
{
    const int k = followed_bin_;
    const auto first = peak_duty_.begin() + std::max(first_bin_, k - SAME_STATION_BINS);
    const auto last = peak_duty_.begin() + std::min(last_bin_, k + SAME_STATION_BINS) + 1;
    const bool quiet = *std::max_element(first, last) < QUIET_DUTY;
    quiet_blocks_ = quiet ? quiet_blocks_ + 1 : 0;
    if (quiet_blocks_ > GONE_QUIET_BLOCKS) {
        following_ = false;
        return;
    }
    // The peak moves to a neighbour as the tone drifts across a bin edge; on
    // the skirt of a stronger signal nearby there is no peak to move to.
    const int next = strongest_bin_near(mark_power_, static_cast<float>(followed_bin_) * BIN_HZ, 1);
    if (is_mark_peak(next))
        followed_bin_ = next;
}

bool ToneSearch::is_mark_peak(int k) const
{
    return mark_power_[k] >= mark_power_[k - 1] && mark_power_[k] >= mark_power_[k + 1];
}

// Keyed, and a peak of the spectrum. A bin on the skirt of a stronger signal,
// or keyed by its sidebands, is keyed only in step with that signal and is no
// peak of its own: counted, it held a station that had gone beside one that
// answered, the longer the lower the floors (over a wider range, say).
bool ToneSearch::keyed_at_peak(int k) const
{
    return on_[k] && smoothed_[k] >= smoothed_[k - 1] && smoothed_[k] >= smoothed_[k + 1];
}

// Only a signal keyed here and now moves the tone: a tone the host chose on
// an empty spot, or beside a stronger signal, stays put.
bool ToneSearch::followed_is_keyed() const
{
    const int k = followed_bin_;
    const float onsets = std::max({onsets_[k - 1], onsets_[k], onsets_[k + 1]});
    return followed_on_ && is_mark_peak(k) && onsets >= 1.0f && peak_[k] > ACQUIRE_CONTRAST * floor_at(k);
}

bool ToneSearch::retune_to(float hz, bool new_signal, ToneChange& change)
{
    if (!new_signal && std::fabs(hz - tone_hz_) <= DRIFT_STEP_HZ)
        return false;
    tone_hz_ = hz;
    change.tone_hz = hz;
    change.new_signal = new_signal;
    return true;
}

}  // namespace dahdit_internal
