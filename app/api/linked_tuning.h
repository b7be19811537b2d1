#pragma once

#include <QString>

#include <optional>

// Highest dial frequency the API passes to a rig (100 GHz): far above any
// amateur rig, and its hertz fit a 64-bit integer with room to spare.
constexpr double MAX_DIAL_KHZ = 1.0e8;

// Whether a frequency from a client can go to a rig: above 0 and at most
// MAX_DIAL_KHZ (so never NaN or infinite).
bool dialFrequencyValid(double freqKhz);

// Rig frequency in hertz for a frequency a link partner reports: for CW
// (or an unnamed mode) the rig is set below the signal by the decoder's
// tone, so the signal is heard at that tone; other modes are tuned as
// given. The result is truncated to whole hertz; none when the reported
// frequency or the result is not a valid dial frequency.
std::optional<long long> linkedRigFrequencyHz(const QString& mode, double freqKhz, float decoderHz);
