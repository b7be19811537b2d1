// Mono 32-bit float WAV: a 46-byte header (format chunk with an empty
// extension) followed by the samples, all little-endian.
#pragma once

#include <cstdio>

namespace dahtx {

// True when count samples fit the 32-bit length fields of a WAV (4 GiB).
bool wav_fits(int count);

// sample_rate_hz is truncated to an integer for the header. Returns false
// when a write failed or the data is too long for a WAV length field.
bool write_wav(std::FILE* out, const float* samples, int count, float sample_rate_hz);

}  // namespace dahtx
