// The receive half of the flat interface: handle checks and the exception
// wall around the decoder object.
#include "dahdit.h"

#include "decoder.h"

#include <cmath>

namespace {
// Below one hertz the resampler would emit thousands of samples per input
// sample, and at vanishing rates its phase would stop advancing.
constexpr float MIN_SAMPLE_RATE_HZ = 1.0f;

// Every entry point ignores a null handle and lets no exception cross into C.
template <typename Decoder, typename Action>
void guarded(Decoder* decoder, Action action)
{
    if (!decoder)
        return;
    // A throw leaves the decoder with whatever the action had done up to then. As these entry
    // points return void, the caller is not told.
    try {
        action(*decoder);
    } catch (...) {
    }
}

// The failure value also fixes the return type: -1 makes the call return int, 0.0f float. A null
// handle and a throw give the same value, so the caller cannot tell them apart.
template <typename Result, typename Decoder, typename Action>
Result guarded_or(Result failure, Decoder* decoder, Action action)
{
    if (!decoder)
        return failure;
    try {
        return action(*decoder);
    } catch (...) {
        return failure;
    }
}
}  // namespace

extern "C" {

dahdit_config_t dahdit_default_config(void)
{
    // Value-initialised first, so a field not set below reads as zero instead of being
    // indeterminate.
    dahdit_config_t c{};
    c.sample_rate = 44100.0f;
    c.tone_freq = 0.0f;
    c.tone_freq_min = 300.0f;
    c.tone_freq_max = 1200.0f;
    c.wpm_hint = 0.0f;
    c.wpm_max = 60.0f;
    c.squelch = 0.0f;
    c.thresh_high = 0.0f;
    c.thresh_low = 0.0f;
    c.attack_ms = 0.0f;
    c.decay_ms = 0.0f;
    c.bandwidth_hz = 0.0f;
    c.afc = 1;
    c.canceller_ms = 0.0f;
    c.smooth_ms = 0.0f;
    c.min_space_ms = 0.0f;
    c.holdoff_ms = 0.0f;
    c.wpm_autolock = 0.0f;
    c.fading_envelope = 0;
    c.matched_bandwidth = 0;
    c.soft_decoding = 0;
    return c;
}

dahdit* dahdit_create(const dahdit_config_t* config)
{
    // The comparison is negated so that NaN, which fails every comparison, is refused as well: 0.5
    // and NaN stop here, 1.0 passes. Infinity would pass it and needs the second test.
    if (!config || !(config->sample_rate >= MIN_SAMPLE_RATE_HZ) || !std::isfinite(config->sample_rate))
        return nullptr;
    try {
        // If the constructor throws, the new expression frees the memory itself, so the catch has
        // nothing to release.
        return new dahdit(*config);
    } catch (...) {
        return nullptr;
    }
}

void dahdit_destroy(dahdit* decoder)
{
    // Pairs with the new in dahdit_create. The handle dangles afterwards, and the null check
    // cannot recognise it, so the caller must drop it.
    guarded(decoder, [](dahdit& d) { delete &d; });
}

void dahdit_reset(dahdit* decoder)
{
    guarded(decoder, [](dahdit& d) { d.reset(); });
}

void dahdit_set_char_cb(dahdit* decoder, dahdit_char_cb fn, void* user)
{
    // Function and user pointer are replaced together. Capturing by reference is enough, since the
    // action runs before this call returns.
    guarded(decoder, [&](dahdit& d) { d.char_slot = {fn, user}; });
}

void dahdit_set_element_cb(dahdit* decoder, dahdit_element_cb fn, void* user)
{
    guarded(decoder, [&](dahdit& d) { d.element_slot = {fn, user}; });
}

void dahdit_set_status_cb(dahdit* decoder, dahdit_status_cb fn, void* user)
{
    guarded(decoder, [&](dahdit& d) { d.status_slot = {fn, user}; });
}

void dahdit_set_preview_cb(dahdit* decoder, dahdit_preview_cb fn, void* user)
{
    guarded(decoder, [&](dahdit& d) { d.preview_slot = {fn, user}; });
}

void dahdit_set_provisional_cb(dahdit* decoder, dahdit_provisional_cb fn, void* user)
{
    guarded(decoder, [&](dahdit& d) { d.provisional_slot = {fn, user}; });
}

int dahdit_push(dahdit* decoder, const float* samples, int count)
{
    // An empty block is an error, not a no-op: a count of 0 gives -1 even with a good handle.
    if (!samples || count <= 0)
        return -1;
    return guarded_or(-1, decoder, [&](dahdit& d) {
        d.push(samples, count);
        return 0;
    });
}

int dahdit_push_i16(dahdit* decoder, const int16_t* samples, int count)
{
    if (!samples || count <= 0)
        return -1;
    return guarded_or(-1, decoder, [&](dahdit& d) {
        d.push_i16(samples, count);
        return 0;
    });
}

void dahdit_get_status(const dahdit* decoder, float* freq_hz, float* wpm, float* snr_db)
{
    // With a null handle the outputs keep their old values, so the caller should initialise them.
    // Each output may be null on its own.
    guarded(decoder, [&](const dahdit& d) {
        const dahdit_internal::PublishedStatus& s = d.status();
        if (freq_hz)
            *freq_hz = s.freq_hz();
        if (wpm)
            *wpm = s.wpm();
        if (snr_db)
            *snr_db = s.snr_db();
    });
}

void dahdit_set_freq(dahdit* decoder, float hz)
{
    guarded(decoder, [&](dahdit& d) { d.set_freq(hz); });
}

void dahdit_rescan_wpm(dahdit* decoder)
{
    guarded(decoder, [](dahdit& d) { d.rescan_wpm(); });
}

void dahdit_set_squelch(dahdit* decoder, float level)
{
    guarded(decoder, [&](dahdit& d) { d.set_squelch(level); });
}

float dahdit_detected_wpm(const dahdit* decoder)
{
    return guarded_or(0.0f, decoder, [](const dahdit& d) { return d.detected_wpm(); });
}

}  // extern "C"
