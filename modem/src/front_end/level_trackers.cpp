#include "front_end/level_trackers.h"

#include <cmath>

namespace dahdit_internal {

namespace {
float per_sample(float time_constant_ms)
{
    return 1.0f - std::exp(-1.0f / (time_constant_ms * 8.0f));
}
}  // namespace

namespace {
// A fade of 20 dB in half a second: the envelope must follow it down
// within a mark or the trough's marks never reach the key-down threshold.
// Three times the floor keeps noise from counting as a mark when a deep
// fade takes the envelope down to it.
constexpr float FADING_MARK_DECAY_DITS = 1.0f;
constexpr float FADING_MIN_MARK_DECAY_MS = 20.0f;
constexpr float FADING_FLOOR_RATIO = 3.0f;
}  // namespace

EnvelopeCoefficients initial_envelope_coefficients(float attack_ms, float decay_ms)
{
    const float decay = per_sample(decay_ms > 0.0f ? decay_ms : 480.0f);
    return {per_sample(attack_ms > 0.0f ? attack_ms : 10.0f), decay, NOISE_FLOOR_COEFFICIENT, decay, 0.0f};
}

bool adapt_envelope_coefficients(float attack_ms, float decay_ms, float dit_ms, bool fading_aware,
                                 EnvelopeCoefficients& coefficients)
{
    if (attack_ms != 0.0f && decay_ms != 0.0f)
        return false;
    // A sixth of a dit lets the envelope reach a short dit; eight dits of decay
    // bridge the longest gap inside a word.
    const float attack = attack_ms > 0.0f ? attack_ms : std::max(2.0f, dit_ms / 6.0f);
    const float decay = (decay_ms > 0.0f && attack_ms == 0.0f) ? decay_ms : std::max(100.0f, 8.0f * dit_ms);
    coefficients = {per_sample(attack), per_sample(decay), NOISE_FLOOR_COEFFICIENT, per_sample(decay), 0.0f};
    if (fading_aware) {
        coefficients.mark_decay =
            per_sample(std::max(FADING_MIN_MARK_DECAY_MS, FADING_MARK_DECAY_DITS * dit_ms));
        coefficients.floor_ratio = FADING_FLOOR_RATIO;
    }
    return true;
}

}  // namespace dahdit_internal
