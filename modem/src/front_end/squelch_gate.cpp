/*
 * Smooths the envelope-to-floor ratio in dB sample by sample and latches the gate on it, with a
 * hold that each sample at or over the threshold refills.
 */
#include "front_end/squelch_gate.h"

#include <cmath>

namespace dahdit_internal {

float envelope_snr_db(float envelope, float noise_floor)
{
    return noise_floor < 1e-12f ? 60.0f : 20.0f * std::log10(envelope / noise_floor);
}

bool SquelchGate::update(float envelope, float noise_floor)
{
    if (!(level_ > 0.0f))
        return false;
    const float target_db = envelope_snr_db(envelope, noise_floor);
    if (warm_up_ > 0) {
        if (--warm_up_ == 0)
            snr_db_ = target_db;
    } else {
        snr_db_ += (target_db - snr_db_) * 0.0012484394f;
    }
    // A level of 0.4 asks for 20 dB; snr_db_ stays 0 during warm-up, too low to open.
    if (snr_db_ >= 25.0f * level_ + 10.0f) {
        open_ = true;
        hold_ = HOLD_SAMPLES;
        return false;
    }
    if (!open_)
        return false;
    if (hold_ > 0) {
        --hold_;
        return false;
    }
    open_ = false;
    return true;
}

}  // namespace dahdit_internal
