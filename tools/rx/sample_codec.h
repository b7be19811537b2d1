// Little-endian sample decoding shared by the WAV and raw readers.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

inline uint16_t read_le16(const unsigned char* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t read_le32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// A NaN or infinity would poison every filter of the decoder for the rest of
// the run, so such a sample is replaced by silence.
inline float read_le_f32(const unsigned char* p)
{
    const uint32_t bits = read_le32(p);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return std::isfinite(value) ? value : 0.0f;
}
