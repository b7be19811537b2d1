#include "multi/signal_finder.h"

#include "front_end/spectral_peak.h"

#include <algorithm>
#include <cmath>

namespace dahdit_internal {

namespace {
// The single-signal tone search's trackers, with its 32 ms block constants
// turned into rates per second so any block length keeps their meaning.
constexpr float REFERENCE_BLOCK_S = 0.032f;
constexpr float FLOOR_RISE_PER_REFERENCE = 1.023f;  // 3 dB a second
// While a bin is keyed its floor rises ten times slower: fast CW leaves
// gaps too short for the analysis window to see, and at the full rate the
// floor would climb to the signal within seconds. A steady carrier still
// fills its floor, in half a minute.
constexpr float KEYED_FLOOR_RISE_SHARE = 0.1f;
constexpr float FLOOR_FALL = 0.25f;
constexpr float FAR_BELOW = 0.1f;
constexpr float FLOOR_HALVING = 0.5f;
constexpr float PEAK_RISE = 0.5f;
constexpr float PEAK_FALL_PER_REFERENCE = 0.977f;
constexpr float MARK_POWER_RATE = 0.05f;
constexpr float ON_RATIO = 12.0f;
constexpr float OFF_RATIO = 4.0f;
constexpr float WINDOW_S = 2.0f;
constexpr float ACQUIRE_ONSETS = 2.5f;
constexpr float ACQUIRE_DUTY = 0.2f;
constexpr float ACQUIRE_CONTRAST = 10.0f;  // 10 dB
constexpr float WARMUP_S = 0.25f;
constexpr float TYPICAL_RATE = 0.1f;
constexpr float TYPICAL_FLOOR_SHARE = 0.6f;
// The noise is also followed per stretch of the band: behind a receiver's
// CW filter most of the band is silent, and the band's typical level then
// sits far below the noise inside the filter, which keys often enough to
// pass for CW. A stretch's noise is its lower quartile, which stations
// leave alone while they fill less than three quarters of it, averaged as
// quickly as the band's level so that it rides with the receiver's gain
// control. Its share is below the band's: in white noise the band's level
// still rules, as it did before.
constexpr float SEGMENT_HZ = 200.0f;
constexpr int MIN_SEGMENT_BINS = 8;
constexpr float SEGMENT_FLOOR_SHARE = 0.45f;
constexpr float DYNAMIC_RANGE = 1e-4f;
constexpr float TINY_POWER = 1e-30f;
constexpr float BROADBAND_RATIO = 3.5f;
constexpr int MAX_SKIPPED_BLOCKS = 8;
// A key click or keying sideband keys with its signal and lies far below it:
// a bin keyed mostly while a neighbour at least 10 dB stronger within
// 300 Hz is keyed is taken for part of that neighbour. Two stations keying
// independently share well under this share of their keyed blocks.
constexpr float SIDEBAND_REACH_HZ = 300.0f;
constexpr float SIDEBAND_RATIO = 10.0f;
constexpr float SIDEBAND_SHARE = 0.9f;
// Nearer in, a bin whose marks lie within those of a neighbour at least
// 6 dB stronger within 150 Hz is that neighbour's too (its sidebands, or a
// receiver's response to it), however often that neighbour keys alone: such
// a bin keys only while the neighbour is keyed, often breaking up inside
// its marks. Two stations rarely key in step; by chance a mark or two of a
// station in a busy band lies inside a neighbour's, most of the last few
// rarely.
constexpr float IN_STEP_REACH_HZ = 150.0f;
constexpr float IN_STEP_RATIO = 4.0f;
constexpr int IN_STEP_START_BLOCKS = 1;
constexpr int IN_STEP_END_BLOCKS = 2;
constexpr float IN_STEP_RATE = 0.25f;
constexpr float IN_STEP_SHARE = 0.6f;
// The window's leakage around a strong peak, power ratio by distance in
// bins (after the three-bin smoothing): what a bin holds there is that
// peak's, however it keys.
constexpr float LEAKAGE[] = {1.0f, 1.0f, 1.0f, 2e-3f, 5e-4f, 2e-4f, 1e-4f};
constexpr int LEAKAGE_REACH = 6;
// A transmitter keys one level, which fading changes only slowly, so
// consecutive marks peak within 1.5 dB of each other; keyed-looking noise,
// such as a receiver's filtered noise ridden by its gain control, peaks at
// random levels, a median of about 3 dB apart. A bin becomes a candidate
// once most of its recent marks were steady (four in a row from none).
constexpr int MIN_MARK_BLOCKS = 3;
constexpr float STEADY_RATIO = 1.41f;
constexpr float STEADY_RATE = 0.25f;
constexpr float ACQUIRE_STEADY = 0.6f;
// Fading moves a station's level by several decibels from mark to mark,
// but hardly from one block to the next inside a mark (edge blocks left
// out), where noise that keys a bin scatters by about 4 dB: a bin most of
// whose recent marks were smooth inside is keyed by a transmitter too,
// however their levels wander. So is a line far over the noise (25 dB) and
// 10 dB over the bins two away, which keyed noise never is. Either must not
// key in step with a stronger neighbour, as a real tone in that
// neighbour's sidebands does, and a steady station does now and then.
constexpr int SMOOTH_FROM_BLOCK = 4;
constexpr float SMOOTH_STEP_DB = 1.5f;
constexpr float ACQUIRE_SMOOTH = 0.6f;
constexpr float STRONG_CONTRAST = 316.0f;
constexpr float LINE_ISOLATION = 10.0f;
constexpr float FADING_IN_STEP_SHARE = 0.3f;
// A start after this much quiet begins a new stretch of activity.
constexpr float QUIET_RESTART_S = 1.0f;

// A running share of events: each new one weighs `rate`.
void follow_share(float& share, bool event, float rate)
{
    share += ((event ? 1.0f : 0.0f) - share) * rate;
}
}  // namespace

SignalFinder::SignalFinder(const BandLayout& layout, int first_bin, int last_bin)
    : layout_(layout), first_(first_bin), last_(last_bin)
{
    const float blocks_per_reference = layout.block_s / REFERENCE_BLOCK_S;
    floor_rise_ = std::pow(FLOOR_RISE_PER_REFERENCE, blocks_per_reference);
    floor_rise_keyed_ = std::pow(FLOOR_RISE_PER_REFERENCE, KEYED_FLOOR_RISE_SHARE * blocks_per_reference);
    peak_fall_ = std::pow(PEAK_FALL_PER_REFERENCE, blocks_per_reference);
    window_decay_ = 1.0f - layout.block_s / WINDOW_S;
    warmup_blocks_ = std::max(2, static_cast<int>(WARMUP_S / layout.block_s));
    sideband_reach_ = static_cast<int>(SIDEBAND_REACH_HZ / layout.bin_hz);
    in_step_reach_ = static_cast<int>(IN_STEP_REACH_HZ / layout.bin_hz);
    quiet_restart_blocks_ = static_cast<int>(QUIET_RESTART_S / layout.block_s);
    segment_bins_ = std::max(MIN_SEGMENT_BINS, static_cast<int>(std::lround(SEGMENT_HZ / layout.bin_hz)));
    const size_t segments = static_cast<size_t>((last_bin - first_bin) / segment_bins_ + 1);
    segment_noise_.assign(segments, 0.0f);
    lowest_floor_.assign(segments, 0.0f);
    scratch_.reserve(static_cast<size_t>(segment_bins_));
    const size_t n = static_cast<size_t>(last_bin - first_bin + 3);
    power_.assign(n, 0.0f);
    smoothed_.assign(n, 0.0f);
    leakage_.assign(n, 0.0f);
    floor_.assign(n, 0.0f);
    peak_.assign(n, 0.0f);
    sharp_peak_.assign(n, 0.0f);
    mark_power_.assign(n, 0.0f);
    onsets_.assign(n, 0.0f);
    duty_.assign(n, 0.0f);
    keyed_.assign(n, 0.0f);
    shared_.assign(n, 0.0f);
    on_.assign(n, 0);
    on_run_.assign(n, 0);
    run_peak_.assign(n, 0.0f);
    mark_level_.assign(n, 0.0f);
    steady_.assign(n, 0.0f);
    last_raw_.assign(n, 0.0f);
    before_last_raw_.assign(n, 0.0f);
    step_db_sum_.assign(n, 0.0f);
    steps_.assign(n, 0);
    smooth_.assign(n, 0.0f);
    mark_start_.assign(n, -1000000);
    mark_stop_.assign(n, -1000000);
    in_step_.assign(n, 0.0f);
    last_on_.assign(n, -1000000);
    activity_start_.assign(n, NEVER_ACTIVE);
    on_peaks_.reserve(n);
    candidates_.reserve(n);
}

float SignalFinder::floor_at(int k) const
{
    const int segment = std::clamp((k - first_) / segment_bins_, 0, static_cast<int>(lowest_floor_.size()) - 1);
    return std::max({floor_[index(k)], lowest_floor_[static_cast<size_t>(segment)], leakage_[index(k)]});
}

void SignalFinder::update_leakage()
{
    std::fill(leakage_.begin(), leakage_.end(), 0.0f);
    for (int k = first_; k <= last_; ++k) {
        const size_t i = index(k);
        if (!(smoothed_[i] >= smoothed_[i - 1] && smoothed_[i] > smoothed_[i + 1]))
            continue;
        for (int d = 3; d <= LEAKAGE_REACH; ++d) {
            const float level = smoothed_[i] * LEAKAGE[d];
            if (k - d >= first_ - 1)
                leakage_[index(k - d)] = std::max(leakage_[index(k - d)], level);
            if (k + d <= last_ + 1)
                leakage_[index(k + d)] = std::max(leakage_[index(k + d)], level);
        }
    }
}

void SignalFinder::analyse(const BandAnalysis& band)
{
    candidates_.clear();
    for (int k = first_ - 1; k <= last_ + 1; ++k)
        power_[index(k)] = band.hann_power(k);
    // Over three neighbouring bins, as the tone search does: a single bin's
    // power in noise scatters so widely that it would key every few seconds.
    smoothed_[0] = power_[0];
    smoothed_.back() = power_.back();
    for (size_t i = 1; i + 1 < power_.size(); ++i)
        smoothed_[i] = 0.25f * power_[i - 1] + 0.5f * power_[i] + 0.25f * power_[i + 1];
    const int64_t now = blocks_++;
    if (now < warmup_blocks_) {
        for (int k = first_ - 1; k <= last_ + 1; ++k) {
            const size_t i = index(k);
            floor_[i] += (smoothed_[i] - floor_[i]) / static_cast<float>(now + 1);
            peak_[i] = floor_[i];
            sharp_peak_[i] = power_[i];
        }
        update_segment_noise(now);
        return;
    }
    update_lowest_floor();
    update_leakage();
    if (is_broadband())
        return;
    for (int k = first_ - 1; k <= last_ + 1; ++k) {
        const size_t i = index(k);
        const float p = smoothed_[i];
        float& floor = floor_[i];
        if (p >= floor)
            floor = std::min(p, floor * (on_[i] ? floor_rise_keyed_ : floor_rise_));
        else if (p < FAR_BELOW * floor)
            floor *= FLOOR_HALVING;
        else
            floor += (p - floor) * FLOOR_FALL;
        peak_[i] = p > peak_[i] ? peak_[i] + (p - peak_[i]) * PEAK_RISE : std::max(p, peak_[i] * peak_fall_);
        const float raw = power_[i];
        sharp_peak_[i] = raw > sharp_peak_[i] ? sharp_peak_[i] + (raw - sharp_peak_[i]) * PEAK_RISE
                                              : std::max(raw, sharp_peak_[i] * peak_fall_);
        const float reference = floor_at(k);
        onsets_[i] *= window_decay_;
        if (!on_[i] && p > ON_RATIO * reference) {
            on_[i] = 1;
            onsets_[i] += 1.0f;
            mark_start_[i] = now;
        } else if (on_[i] && p < OFF_RATIO * reference) {
            on_[i] = 0;
            mark_ended(i);
            mark_stop_[i] = now;
        }
        if (on_[i])
            run_peak_[i] = std::max(run_peak_[i], raw);
        on_run_[i] = on_[i] ? on_run_[i] + 1 : 0;
        if (on_run_[i] >= SMOOTH_FROM_BLOCK) {
            step_db_sum_[i] += std::fabs(10.0f * std::log10(std::max(last_raw_[i], TINY_POWER) /
                                                            std::max(before_last_raw_[i], TINY_POWER)));
            ++steps_[i];
        }
        before_last_raw_[i] = last_raw_[i];
        last_raw_[i] = raw;
        // Only keying that peaks here counts as this bin's activity: the
        // skirt of a neighbour keys it too, and a signal taken there would
        // be decoded from the neighbour's marks before its own.
        if (on_run_[i] >= 2 && is_own_peak_now(i)) {
            if (now - last_on_[i] > quiet_restart_blocks_)
                activity_start_[i] = now - 1;
            last_on_[i] = now;
        }
        if (on_[i])
            mark_power_[i] += (power_[i] - mark_power_[i]) * MARK_POWER_RATE;
        duty_[i] = duty_[i] * window_decay_ + (on_[i] ? 1.0f - window_decay_ : 0.0f);
    }
    update_sidebands();
    update_in_step(now);
    find_candidates();
}

void SignalFinder::mark_ended(size_t i)
{
    // Only a mark that outlasts the analysis window has shown its full
    // level: at high speeds dits do not, and would seem unsteady beside dahs.
    if (on_run_[i] >= MIN_MARK_BLOCKS) {
        const float previous = mark_level_[i];
        const float level = run_peak_[i];
        const bool steady = previous > 0.0f && level < STEADY_RATIO * previous && previous < STEADY_RATIO * level;
        follow_share(steady_[i], steady, STEADY_RATE);
        mark_level_[i] = level;
    }
    if (steps_[i] > 0)
        follow_share(smooth_[i], step_db_sum_[i] < SMOOTH_STEP_DB * static_cast<float>(steps_[i]), STEADY_RATE);
    step_db_sum_[i] = 0.0f;
    steps_[i] = 0;
    run_peak_[i] = 0.0f;
}

void SignalFinder::update_lowest_floor()
{
    float sum = 0.0f;
    float strongest = 0.0f;
    for (int k = first_; k <= last_; ++k) {
        sum += smoothed_[index(k)];
        strongest = std::max(strongest, smoothed_[index(k)]);
    }
    const float mean = sum / static_cast<float>(last_ - first_ + 1);
    float low_sum = 0.0f;
    int low_count = 0;
    for (int k = first_; k <= last_; ++k) {
        if (smoothed_[index(k)] <= mean) {
            low_sum += smoothed_[index(k)];
            ++low_count;
        }
    }
    const float typical = low_count > 0 ? low_sum / static_cast<float>(low_count) : mean;
    typical_power_ += (typical - typical_power_) * TYPICAL_RATE;
    strongest_ = std::max(strongest, strongest_ * peak_fall_);
    const float band_floor = std::max({strongest_ * DYNAMIC_RANGE, typical_power_ * TYPICAL_FLOOR_SHARE, TINY_POWER});
    update_segment_noise(blocks_ - 1);
    const size_t segments = segment_noise_.size();
    for (size_t s = 0; s < segments; ++s) {
        float noise = segment_noise_[s];
        if (s > 0)
            noise = std::max(noise, segment_noise_[s - 1]);
        if (s + 1 < segments)
            noise = std::max(noise, segment_noise_[s + 1]);
        lowest_floor_[s] = std::max(band_floor, noise * SEGMENT_FLOOR_SHARE);
    }
}

void SignalFinder::update_segment_noise(int64_t now)
{
    for (size_t s = 0; s < segment_noise_.size(); ++s) {
        const int lo = first_ + static_cast<int>(s) * segment_bins_;
        const int hi = std::min(last_, lo + segment_bins_ - 1);
        scratch_.clear();
        for (int k = lo; k <= hi; ++k)
            scratch_.push_back(smoothed_[index(k)]);
        const auto quarter = scratch_.begin() + static_cast<std::ptrdiff_t>(scratch_.size() / 4);
        std::nth_element(scratch_.begin(), quarter, scratch_.end());
        const float q = *quarter;
        float& noise = segment_noise_[s];
        noise += (q - noise) * (now < warmup_blocks_ ? 1.0f / static_cast<float>(now + 1) : TYPICAL_RATE);
    }
}

// A static crash lifts most bins at once; a few keyed signals lift only theirs.
bool SignalFinder::is_broadband()
{
    int lifted = 0;
    for (int k = first_; k <= last_; ++k)
        lifted += smoothed_[index(k)] > BROADBAND_RATIO * floor_at(k) ? 1 : 0;
    const bool broadband = 2 * lifted > last_ - first_ + 1;
    broadband_blocks_ = broadband ? broadband_blocks_ + 1 : 0;
    return broadband && broadband_blocks_ <= MAX_SKIPPED_BLOCKS;
}

bool SignalFinder::is_own_peak_now(size_t i) const
{
    return (i == 0 || smoothed_[i] >= smoothed_[i - 1]) &&
           (i + 1 == smoothed_.size() || smoothed_[i] >= smoothed_[i + 1]);
}

bool SignalFinder::looks_fading(int k) const
{
    const size_t i = index(k);
    const bool strong_line = peak_[i] >= STRONG_CONTRAST * floor_at(k) &&
                             sharp_peak_[i] >= LINE_ISOLATION * std::max(sharp_peak_[i - 2], sharp_peak_[i + 2]);
    return in_step_[i] <= FADING_IN_STEP_SHARE && (smooth_[i] >= ACQUIRE_SMOOTH || strong_line);
}

bool SignalFinder::is_local_peak(int k) const
{
    const size_t i = index(k);
    return sharp_peak_[i] >= sharp_peak_[i - 1] && sharp_peak_[i] > sharp_peak_[i + 1];
}

void SignalFinder::update_sidebands()
{
    on_peaks_.clear();
    for (int k = first_; k <= last_; ++k)
        if (on_[index(k)] && is_local_peak(k))
            on_peaks_.push_back(k);
    for (int k = first_; k <= last_; ++k) {
        const size_t i = index(k);
        keyed_[i] *= window_decay_;
        shared_[i] *= window_decay_;
        if (!on_[i])
            continue;
        keyed_[i] += 1.0f;
        const auto lo = std::lower_bound(on_peaks_.begin(), on_peaks_.end(), k - sideband_reach_);
        for (auto j = lo; j != on_peaks_.end() && *j <= k + sideband_reach_; ++j) {
            if (std::abs(*j - k) >= 2 && sharp_peak_[index(*j)] > SIDEBAND_RATIO * sharp_peak_[i]) {
                shared_[i] += 1.0f;
                break;
            }
        }
    }
}

void SignalFinder::update_in_step(int64_t now)
{
    for (int k = first_; k <= last_; ++k) {
        const size_t i = index(k);
        if (mark_stop_[i] != now || now - mark_start_[i] < 2)
            continue;
        bool in_step = false;
        for (int j = std::max(first_, k - in_step_reach_); j <= std::min(last_, k + in_step_reach_) && !in_step; ++j) {
            if (std::abs(j - k) < 2 || !is_local_peak(j) || sharp_peak_[index(j)] <= IN_STEP_RATIO * sharp_peak_[i])
                continue;
            // The neighbour's own mark may show best a bin to either side.
            for (int m = j - 1; m <= j + 1 && !in_step; ++m) {
                const size_t n = index(m);
                in_step = mark_start_[n] <= mark_start_[i] + IN_STEP_START_BLOCKS &&
                          (on_[n] || now - mark_stop_[n] <= IN_STEP_END_BLOCKS);
            }
        }
        follow_share(in_step_[i], in_step, IN_STEP_RATE);
    }
}

void SignalFinder::find_candidates()
{
    for (int k = first_ + 1; k <= last_ - 1; ++k) {
        const size_t i = index(k);
        if (onsets_[i] < ACQUIRE_ONSETS || duty_[i] < ACQUIRE_DUTY || !is_local_peak(k) ||
            sharp_peak_[i] < sharp_peak_[i - 2] || sharp_peak_[i] <= sharp_peak_[i + 2] ||
            peak_[i] < ACQUIRE_CONTRAST * floor_at(k) ||
            !(steady_[i] >= ACQUIRE_STEADY || looks_fading(k)) ||
            shared_[i] > SIDEBAND_SHARE * keyed_[i] || in_step_[i] > IN_STEP_SHARE)
            continue;
        candidates_.push_back(k);
    }
    std::sort(candidates_.begin(), candidates_.end(),
              [this](int a, int b) { return sharp_peak_[index(a)] > sharp_peak_[index(b)]; });
}

int SignalFinder::keyed_peak_near(int k) const
{
    int best = -1;
    for (int j = std::max(first_, k - 1); j <= std::min(last_, k + 1); ++j) {
        const size_t i = index(j);
        if (on_run_[i] >= 2 && is_own_peak_now(i) &&
            (best < 0 || smoothed_[i] > smoothed_[index(best)]))
            best = j;
    }
    return best;
}

float SignalFinder::fine_hz(int k) const
{
    const size_t i = index(k);
    const float offset = parabolic_peak_offset(mark_power_[i - 1], mark_power_[i], mark_power_[i + 1]);
    return (static_cast<float>(k) + offset) * layout_.bin_hz;
}

float SignalFinder::contrast_db(int k) const
{
    return 10.0f * std::log10(std::max(peak_[index(k)], TINY_POWER) / floor_at(k));
}

}  // namespace dahdit_internal
