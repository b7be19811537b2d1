// One-shot playback of a sample array on PortAudio's default output device.
#pragma once

#include <string>

namespace dahtx {

// Blocks until the last sample has been played. Returns false with a
// description in `error` when PortAudio could not play at all.
bool play_samples(const float* samples, int count, float sample_rate_hz, std::string& error);

}  // namespace dahtx
