#include "level_trackers.h"

#include <cmath>

namespace dahdit_internal {

namespace {
float per_sample(float time_constant_ms)
{
    return 1.0f - std::exp(-1.0f / (time_constant_ms * 8.0f));
}
}  // namespace

EnvelopeCoefficients initial_envelope_coefficients(float attack_ms, float decay_ms)
{
    return {per_sample(attack_ms > 0.0f ? attack_ms : 10.0f), per_sample(decay_ms > 0.0f ? decay_ms : 480.0f),
            NOISE_FLOOR_COEFFICIENT};
}

bool adapt_envelope_coefficients(float attack_ms, float decay_ms, float dit_ms,
                                 EnvelopeCoefficients& coefficients)
{
    if (attack_ms != 0.0f && decay_ms != 0.0f)
        return false;
    // A sixth of a dit lets the envelope reach a short dit; eight dits of decay
    // bridge the longest gap inside a word.
    const float attack = attack_ms > 0.0f ? attack_ms : std::max(2.0f, dit_ms / 6.0f);
    const float decay = (decay_ms > 0.0f && attack_ms == 0.0f) ? decay_ms : std::max(100.0f, 8.0f * dit_ms);
    coefficients = {per_sample(attack), per_sample(decay), NOISE_FLOOR_COEFFICIENT};
    return true;
}

}  // namespace dahdit_internal
