/*
 * Works out the rig's hertz for a partner's frequency, checking the range before and after the CW
 * tone is taken off: 0.5 kHz passes at first, but less 800 Hz it is -0.3 kHz and refused.
 */
#include "linked_tuning.h"

#include <cmath>

bool dialFrequencyValid(double freqKhz) { return freqKhz > 0.0 && freqKhz <= MAX_DIAL_KHZ; }

std::optional<long long> linkedRigFrequencyHz(const QString& mode, double freqKhz, float decoderHz) {
    if (!dialFrequencyValid(freqKhz))
        return std::nullopt;
    const bool cw = mode.isEmpty() || mode.toUpper().contains(QLatin1String("CW"));
    // A tone that is not a finite positive number moves nothing.
    if (cw && decoderHz > 0.0f && std::isfinite(decoderHz))
        freqKhz -= double(decoderHz) / 1000.0;
    if (!dialFrequencyValid(freqKhz))
        return std::nullopt;
    return static_cast<long long>(freqKhz * 1000.0);
}
