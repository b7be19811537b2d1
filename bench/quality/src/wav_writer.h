#pragma once
// WAV output in every layout the decoder reads: 8-bit unsigned, 16- and
// 32-bit signed integer PCM and 32-bit IEEE float, any rate, mono or stereo.
#include <string>
#include <vector>

namespace quality {

enum class SampleEncoding { U8, S16, S32, F32 };

struct WavFormat {
    unsigned sample_rate_hz = 8000;
    unsigned channels = 1;  // 1 or 2
    SampleEncoding encoding = SampleEncoding::S16;
};

// "s16", "u8", "s32" or "f32"; throws std::invalid_argument otherwise.
SampleEncoding parse_encoding(const std::string& name);
std::string encoding_name(SampleEncoding encoding);

// Short label such as "s16-8000-mono", used in manifests and tables.
std::string format_label(const WavFormat& format);

// Canonical 44-byte header (16-byte format chunk, tag 1 or 3) and the data.
// Channel 0 carries first; second carries the second channel of a stereo
// file and must then have the same length. Throws std::runtime_error when
// the file cannot be written completely.
void write_wav(const std::string& path, const WavFormat& format, const std::vector<float>& first,
               const std::vector<float>& second = {});

}  // namespace quality
