/*
 * Turns float samples into a WAV file. write_wav checks its arguments, builds the header and the
 * encoded samples in one memory buffer, and opens the file only when that buffer is complete, so
 * rejected arguments never touch the disk. Multi-byte fields go through put_le, which makes the
 * byte order independent of the host.
 */
#include "wav_writer.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace quality {

namespace {

unsigned bytes_per_sample(SampleEncoding encoding) {
    switch (encoding) {
        case SampleEncoding::U8: return 1;
        case SampleEncoding::S16: return 2;
        case SampleEncoding::S32:
        case SampleEncoding::F32: return 4;
    }
    // Reached only by a value outside the enumeration.
    return 0;
}

void put_le(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    // Lowest byte first: 0x1234 in two bytes becomes 34 12. Negative samples arrive converted to
    // uint32_t, so their low bytes are already two's complement.
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Full scale for integers is the negative limit, as the decoder's reader
// scales (2^-15, 2^-31); the positive side is clipped one step short.
void put_sample(std::vector<uint8_t>& out, SampleEncoding encoding, float sample) {
    const double x = std::clamp(static_cast<double>(sample), -1.0, 1.0);
    switch (encoding) {
        case SampleEncoding::U8:
            // 8-bit samples are unsigned around 128: -1 gives 0, silence 128, and +1 would give
            // 256 and is held at 255.
            put_le(out, static_cast<uint32_t>(std::clamp(std::lround(x * 128.0) + 128, 0L, 255L)), 1);
            break;
        case SampleEncoding::S16:
            put_le(out, static_cast<uint32_t>(std::clamp(std::lround(x * 32768.0), -32768L, 32767L)), 2);
            break;
        case SampleEncoding::S32:
            // +1 scales to 2^31, one more than 32 bits can hold, so rounding and clamping are done
            // in long long.
            put_le(out, static_cast<uint32_t>(std::clamp(std::llround(x * 2147483648.0), -2147483648LL,
                                                         2147483647LL)),
                   4);
            break;
        case SampleEncoding::F32: {
            uint32_t bits = 0;
            // Copies the bits of the original sample, not of the clamped x, so float files keep
            // values beyond full scale.
            std::memcpy(&bits, &sample, sizeof bits);
            put_le(out, bits, 4);
            break;
        }
    }
}

}  // namespace

SampleEncoding parse_encoding(const std::string& name) {
    if (name == "u8") return SampleEncoding::U8;
    if (name == "s16") return SampleEncoding::S16;
    if (name == "s32") return SampleEncoding::S32;
    if (name == "f32") return SampleEncoding::F32;
    throw std::invalid_argument("unknown sample encoding '" + name + "' (u8, s16, s32 or f32)");
}

std::string encoding_name(SampleEncoding encoding) {
    switch (encoding) {
        case SampleEncoding::U8: return "u8";
        case SampleEncoding::S16: return "s16";
        case SampleEncoding::S32: return "s32";
        case SampleEncoding::F32: return "f32";
    }
    return "?";
}

std::string format_label(const WavFormat& format) {
    // The encoding part is the name parse_encoding accepts, so the two functions must change
    // together.
    return encoding_name(format.encoding) + "-" + std::to_string(format.sample_rate_hz) +
           (format.channels == 2 ? "-stereo" : "-mono");
}

void write_wav(const std::string& path, const WavFormat& format, const std::vector<float>& first,
               const std::vector<float>& second) {
    if (format.channels != 1 && format.channels != 2) throw std::invalid_argument("channels must be 1 or 2");
    // For mono, second is ignored whatever its length.
    if (format.channels == 2 && second.size() != first.size())
        throw std::invalid_argument("both channels of a stereo file need the same length");
    const unsigned sample_bytes = bytes_per_sample(format.encoding);
    const unsigned block_align = sample_bytes * format.channels;
    const uint32_t data_bytes = static_cast<uint32_t>(first.size() * block_align);

    std::vector<uint8_t> bytes;
    bytes.reserve(44 + data_bytes);
    bytes.insert(bytes.end(), {'R', 'I', 'F', 'F'});
    // Counts what follows this field: 4 bytes of "WAVE", 24 of format chunk and 8 of data chunk
    // header make 36, plus the samples.
    put_le(bytes, 36 + data_bytes, 4);
    bytes.insert(bytes.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put_le(bytes, 16, 4);
    // Format tag 3 is IEEE float, 1 is integer PCM.
    put_le(bytes, format.encoding == SampleEncoding::F32 ? 3 : 1, 2);
    put_le(bytes, format.channels, 2);
    put_le(bytes, format.sample_rate_hz, 4);
    // Bytes per second: 44100 Hz stereo s16 gives 44100 * 4 = 176400.
    put_le(bytes, format.sample_rate_hz * block_align, 4);
    put_le(bytes, block_align, 2);
    put_le(bytes, sample_bytes * 8, 2);
    bytes.insert(bytes.end(), {'d', 'a', 't', 'a'});
    put_le(bytes, data_bytes, 4);
    for (size_t n = 0; n < first.size(); ++n) {
        put_sample(bytes, format.encoding, first[n]);
        // Stereo samples are interleaved, first channel leading in each block.
        if (format.channels == 2) put_sample(bytes, format.encoding, second[n]);
    }

    // The deleter closes the file on each way out, the throws included.
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!file) throw std::runtime_error("cannot create " + path + ": " + std::strerror(errno));
    // Buffered bytes may fail only when flushed, and the deleter discards what fclose returns, so
    // the flush is checked here.
    if (std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size() || std::fflush(file.get()) != 0) {
        // Saved first, since closing and removing may overwrite errno.
        const std::string reason = std::strerror(errno);
        file.reset();
        std::remove(path.c_str());  // a cut-off file must not pass for a finished one
        throw std::runtime_error("cannot write " + path + ": " + reason);
    }
}

}  // namespace quality
