#pragma once

#include <QString>

// Rig frequency in hertz for a frequency a link partner reports: for CW
// (or an unnamed mode) the rig is set below the signal by the decoder's
// tone, so the signal is heard at that tone; other modes are tuned as
// given. The result is truncated to whole hertz.
long long linkedRigFrequencyHz(const QString& mode, double freqKhz, float decoderHz);
