/*
 * Converts speeds in wpm to sample counts at 8 samples per ms, a dit lasting 1200 / wpm ms.
 * Creation takes confirm counts from the highest speed when the lock is armed, otherwise from a
 * hint in range. The highest speed then bounds the element limits, and an active smoother
 * overrides the confirm counts last, so the order of these steps matters.
 */
#include "timing/timing_gates.h"

#include <algorithm>

namespace dahdit_internal {

namespace {
constexpr float SAMPLES_PER_MS = 8.0f;

// Confirm counts from the shortest credible dit when no speed is known.
void confirm_from_wpm_max(float wpm_max, KeyingGates& gates)
{
    // At 40 wpm a dit is 30 ms or 240 samples; 0.7 and 0.4 of it are 168 and 96, the same counts
    // the fallback uses.
    if (wpm_max > 0.0f) {
        const float k = (1200.0f / wpm_max) * SAMPLES_PER_MS;
        gates.space_confirm = std::max(1, trunc_samples(0.7f * k));
        gates.remark_confirm = std::max(1, trunc_samples(0.4f * k));
    } else {
        gates.space_confirm = 168;
        gates.remark_confirm = 96;
    }
}
}  // namespace

bool autolock_enabled(float wpm_autolock) { return wpm_autolock > 0.0f && wpm_autolock <= 100.0f; }

CreationTiming derive_creation_timing(const dahdit_config_t& config, TimingClassifier& classifier)
{
    CreationTiming t;
    KeyingGates& g = t.gates;
    const bool hinted = config.wpm_hint > 0.0f && config.wpm_hint <= 200.0f;
    t.lock_armed = autolock_enabled(config.wpm_autolock);
    if (t.lock_armed) {
        confirm_from_wpm_max(config.wpm_max, g);
    } else if (hinted) {
        const float dit_ms = 1200.0f / config.wpm_hint;
        const float m = dit_ms * SAMPLES_PER_MS;
        g.space_confirm = trunc_samples(0.8f * m);
        g.remark_confirm = trunc_samples(0.5f * m);
        g.min_element_cap = std::max(MIN_ELEMENT_SAMPLES, trunc_samples(0.4f * m));
        g.long_space = config.min_space_ms > 0.0f;
        classifier.apply_speed_hint(dit_ms);
    }
    if (config.wpm_max > 0.0f) {
        // The shortest credible dit bounds the element filter and the dit
        // model; it deliberately replaces the hint's 0.7-dit minimum.
        const float shortest_dit_ms = 1200.0f / config.wpm_max;
        const int b = std::max(MIN_ELEMENT_SAMPLES, trunc_samples(shortest_dit_ms * SAMPLES_PER_MS));
        g.min_element_floor = b;
        // A larger hinted cap stays: a 10 wpm hint puts 0.4 dit at 384 samples, above the 240 of a
        // 40 wpm maximum.
        if (b > g.min_element_cap)
            g.min_element_cap = g.min_element = b;
        classifier.minimum_dit_ms = shortest_dit_ms;
    }

    // Negative smooth_ms leaves the smoother off; zero derives 0.6 of a hinted dit, at most 30 ms,
    // so 20 wpm gives 30 ms instead of 36.
    if (config.smooth_ms > 0.0f)
        t.smoother_length = trunc_samples(config.smooth_ms * SAMPLES_PER_MS);
    else if (config.smooth_ms == 0.0f && config.wpm_hint > 0.0f)
        t.smoother_length = trunc_samples(std::min(30.0f, 0.6f * 1200.0f / config.wpm_hint) * SAMPLES_PER_MS);
    if (t.smoother_length > 0) {
        // The smoother debounces on its own; six hinted dits bound a mark.
        g.space_confirm = g.remark_confirm = 1;
        if (config.wpm_hint > 0.0f) {
            // At 20 wpm a dit is 480 samples, so the limit is 2880, or 360 ms.
            g.max_mark = trunc_samples(9.6e6f / (config.wpm_hint * 1000.0f) * 6.0f);
            g.long_space = true;
        }
    }
    if (config.holdoff_ms > 0.0f)
        t.holdoff = trunc_samples(config.holdoff_ms * SAMPLES_PER_MS);
    return t;
}

// Without a positive wpm_max only the confirm counts change, to the fallback values; the element
// limits keep what they had.
void derive_rescan_gates(float wpm_max, KeyingGates& gates)
{
    confirm_from_wpm_max(wpm_max, gates);
    if (wpm_max > 0.0f) {
        const float k = (1200.0f / wpm_max) * SAMPLES_PER_MS;
        gates.min_element = gates.min_element_cap = gates.min_element_floor =
            std::max(MIN_ELEMENT_SAMPLES, trunc_samples(k));
    }
}

void apply_locked_dit(float dit_ms, KeyingGates& gates)
{
    const float u = dit_ms * SAMPLES_PER_MS;
    gates.space_confirm = std::max(1, trunc_samples(0.8f * u));
    gates.remark_confirm = std::max(1, trunc_samples(0.5f * u));
    gates.min_element_cap = gates.min_element = std::max(MIN_ELEMENT_SAMPLES, trunc_samples(0.4f * u));
}

}  // namespace dahdit_internal
