// The multi-signal half of the flat interface: handle checks and the
// exception wall around the multi-signal decoder.
#include "dahdit.h"

#include "multi/multi_decoder.h"

extern "C" {

dahdit_multi_config_t dahdit_multi_default_config(void)
{
    dahdit_multi_config_t c{};
    c.sample_rate = 8000.0f;
    c.freq_min = 200.0f;
    c.freq_max = 3000.0f;
    c.max_signals = 0;
    c.channel = dahdit_default_config();
    // Narrower than the single decoder's 50 Hz: a neighbour 60 Hz away is then
    // 30 dB down instead of 10, and on the benchmark bands 40 and 50 Hz lost
    // more copy and spots than they gained at the fastest speeds.
    c.channel.bandwidth_hz = 30.0f;
    // Each followed signal is read with soft decisions: weak and fading
    // stations, most of a band, copy far better, at a few times the CPU.
    c.channel.soft_decoding = 1;
    return c;
}

dahdit_multi* dahdit_multi_create(const dahdit_multi_config_t* config)
{
    if (!config)
        return nullptr;
    try {
        return new dahdit_multi(*config);
    } catch (...) {
        return nullptr;
    }
}

void dahdit_multi_destroy(dahdit_multi* multi)
{
    try {
        delete multi;
    } catch (...) {
    }
}

void dahdit_multi_set_char_cb(dahdit_multi* multi, dahdit_multi_char_cb fn, void* user)
{
    if (multi)
        multi->char_slot = {fn, fn ? user : nullptr};
}

void dahdit_multi_set_signal_cb(dahdit_multi* multi, dahdit_multi_signal_cb fn, void* user)
{
    if (multi)
        multi->signal_slot = {fn, fn ? user : nullptr};
}

void dahdit_multi_set_limit_cb(dahdit_multi* multi, dahdit_multi_limit_cb fn, void* user)
{
    if (multi)
        multi->limit_slot = {fn, fn ? user : nullptr};
}

int dahdit_multi_push(dahdit_multi* multi, const float* samples, int count)
{
    if (!multi || !samples || count <= 0)
        return -1;
    try {
        multi->push(samples, count);
        return 0;
    } catch (...) {
        return -1;
    }
}

int dahdit_multi_finish(dahdit_multi* multi)
{
    if (!multi)
        return -1;
    try {
        multi->finish();
        return 0;
    } catch (...) {
        return -1;
    }
}

int dahdit_multi_signal_count(const dahdit_multi* multi) { return multi ? multi->signal_count() : 0; }

}  // extern "C"
