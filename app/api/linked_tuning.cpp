/*
 * Lowers CW by the decoder's tone, if there is one, before converting: 7030 kHz at 600 Hz gives
 * 7029400.
 */
#include "linked_tuning.h"

long long linkedRigFrequencyHz(const QString& mode, double freqKhz, float decoderHz) {
    const bool cw = mode.isEmpty() || mode.toUpper().contains(QLatin1String("CW"));
    if (cw && decoderHz > 0.0f)
        freqKhz -= double(decoderHz) / 1000.0;
    return static_cast<long long>(freqKhz * 1000.0);
}
