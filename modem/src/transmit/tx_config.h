// Conversions between the public transmit record and the encoder's own copy.
#pragma once

#include "transmit/cw_encoder.h"
#include "dahdit.h"

namespace dahdit_internal {

inline CWEncoder::Config encoder_config(const dahdit_tx_config_t& c)
{
    return CWEncoder::Config{c.sample_rate, c.freq, c.amplitude, c.wpm, c.rise_ms};
}

}  // namespace dahdit_internal
