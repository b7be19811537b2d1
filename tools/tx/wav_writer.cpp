/*
 * Builds the whole header in memory, then sends the samples in bounded chunks, with both going
 * through the same low-byte-first helpers. The length check runs before anything is written, so an
 * oversized count leaves the stream untouched and the later 32-bit casts lose nothing. A write
 * that fails further on leaves a partial file, and the stream stays open for the caller.
 */
#include "wav_writer.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace dahtx {

namespace {

// 4 for "WAVE", 8 + 18 for the format chunk, 8 for the data chunk's tag and length.
constexpr uint32_t HEADER_BYTES_AFTER_RIFF_LENGTH = 38;
constexpr uint32_t BYTES_PER_SAMPLE = 4;

void put_u16(std::vector<unsigned char>& b, uint32_t v)
{
    b.push_back(static_cast<unsigned char>(v & 0xff));
    b.push_back(static_cast<unsigned char>((v >> 8) & 0xff));
}

void put_u32(std::vector<unsigned char>& b, uint32_t v)
{
    put_u16(b, v & 0xffff);
    put_u16(b, v >> 16);
}

void put_tag(std::vector<unsigned char>& b, const char* tag)
{
    b.insert(b.end(), tag, tag + 4);
}

// The header field holds whole hertz; out-of-range rates (NaN, negative,
// huge) give 0 rather than an undefined conversion.
uint32_t header_rate(float sample_rate_hz)
{
    // The negated test catches NaN, for which every comparison is false. The upper bound is 2^32,
    // which a float holds exactly, unlike UINT32_MAX.
    if (!(sample_rate_hz >= 0.0f) || sample_rate_hz >= 4294967296.0f)
        return 0;
    return static_cast<uint32_t>(sample_rate_hz);
}

}  // namespace

bool wav_fits(int count)
{
    // Widened before multiplying so the product cannot wrap. The largest count accepted is
    // 1073741814: times 4 plus 38 is 4294967294.
    return count >= 0 && static_cast<uint64_t>(count) * BYTES_PER_SAMPLE + HEADER_BYTES_AFTER_RIFF_LENGTH <= UINT32_MAX;
}

bool write_wav(std::FILE* out, const float* samples, int count, float sample_rate_hz)
{
    if (!wav_fits(count))
        return false;
    const uint64_t data_bytes = static_cast<uint64_t>(count) * BYTES_PER_SAMPLE;
    const uint32_t rate = header_rate(sample_rate_hz);

    std::vector<unsigned char> header;
    put_tag(header, "RIFF");
    put_u32(header, HEADER_BYTES_AFTER_RIFF_LENGTH + static_cast<uint32_t>(data_bytes));
    put_tag(header, "WAVE");
    put_tag(header, "fmt ");
    put_u32(header, 18);  // format chunk length
    put_u16(header, 3);   // IEEE float
    put_u16(header, 1);   // channels
    put_u32(header, rate);
    put_u32(header, rate * BYTES_PER_SAMPLE);  // byte rate
    put_u16(header, BYTES_PER_SAMPLE);         // block alignment
    put_u16(header, 32);                       // bits per sample
    put_u16(header, 0);                        // extension size
    put_tag(header, "data");
    put_u32(header, static_cast<uint32_t>(data_bytes));
    if (std::fwrite(header.data(), 1, header.size(), out) != header.size())
        return false;

    // Byte by byte, so the file is little-endian whatever the host is.
    std::vector<unsigned char> chunk;
    constexpr int CHUNK_SAMPLES = 4096;
    for (int start = 0; start < count; start += CHUNK_SAMPLES) {
        // The last chunk may be short: 10000 samples go out as 4096, 4096 and 1808.
        const int n = count - start < CHUNK_SAMPLES ? count - start : CHUNK_SAMPLES;
        chunk.clear();
        for (int i = 0; i < n; ++i) {
            uint32_t bits;
            // Copies the float's bit pattern; a cast would convert its value instead.
            std::memcpy(&bits, &samples[start + i], sizeof bits);
            put_u32(chunk, bits);
        }
        if (std::fwrite(chunk.data(), 1, chunk.size(), out) != chunk.size())
            return false;
    }
    // Buffered bytes may reach the file only now, so a full disk can first show up here.
    return std::fflush(out) == 0;
}

}  // namespace dahtx
