#include "wav_reader.h"

#include "sample_codec.h"

#include <sys/stat.h>

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t kHeaderBytes = 36;
constexpr uint32_t kCanonicalFormatBytes = 16;
constexpr uint64_t kBlockFrames = 4096;
// Bounds the read buffer for absurd channel counts (65535 channels of
// 32 bits would otherwise need 1 GiB for one block).
constexpr uint64_t kMaxBlockBytes = 1 << 20;
// Outside this range the second of closing silence, or the decoder's
// resampler, would make a run take minutes for a few bytes of input; no
// recording of a keyed tone lies outside it.
constexpr uint32_t kMinRateHz = 1000;
constexpr uint32_t kMaxRateHz = 1000000;

// WAVE_FORMAT_EXTENSIBLE: the real format is a GUID after the canonical
// fields, whose first two bytes are the plain tag when the other fourteen
// are the standard ones.
constexpr uint16_t kExtensibleTag = 0xFFFE;
constexpr uint32_t kExtensibleFormatBytes = 40;
constexpr size_t kExtensionBytes = 24;  // size, valid bits, channel mask, GUID
constexpr size_t kGuidOffset = 8;
constexpr unsigned char kStandardGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

enum class Encoding { none, u8, s16, s32, f32 };

struct WavFormat {
    uint16_t tag = 0;
    uint16_t channels = 0;
    uint32_t rate_hz = 0;
    uint32_t byte_rate = 0;
    uint16_t bits = 0;
    std::string subformat;  // an extensible file's GUID that is no plain tag
};

Encoding encoding_of(const WavFormat& fmt)
{
    if (fmt.tag == 1 && fmt.bits == 8)
        return Encoding::u8;
    if (fmt.tag == 1 && fmt.bits == 16)
        return Encoding::s16;
    if (fmt.tag == 1 && fmt.bits == 32)
        return Encoding::s32;
    if (fmt.tag == 3 && fmt.bits == 32)
        return Encoding::f32;
    return Encoding::none;
}

template <Encoding E>
float decode_sample(const unsigned char* p)
{
    if constexpr (E == Encoding::u8)
        return static_cast<float>(p[0] - 128) * (1.0f / 128.0f);
    else if constexpr (E == Encoding::s16)
        return static_cast<float>(static_cast<int16_t>(read_le16(p))) * (1.0f / 32768.0f);
    else if constexpr (E == Encoding::s32)
        return static_cast<float>(static_cast<int32_t>(read_le32(p))) * (1.0f / 2147483648.0f);
    else
        return read_le_f32(p);
}

// One loop per layout, with the frame size fixed for mono files: the
// compiler turns these into vector code, where one loop choosing the
// encoding per sample cost as much as a tenth of the whole run.
template <Encoding E>
void convert_first_channel(const unsigned char* raw, uint64_t frames, uint64_t frame_bytes, float* out)
{
    constexpr uint64_t sample_bytes = E == Encoding::u8 ? 1 : E == Encoding::s16 ? 2 : 4;
    if (frame_bytes == sample_bytes) {
        for (uint64_t i = 0; i < frames; ++i)
            out[i] = decode_sample<E>(raw + i * sample_bytes);
        return;
    }
    for (uint64_t i = 0; i < frames; ++i)
        out[i] = decode_sample<E>(raw + i * frame_bytes);
}

void convert_first_channel(const unsigned char* raw, uint64_t frames, uint64_t frame_bytes, Encoding encoding,
                           float* out)
{
    switch (encoding) {
    case Encoding::u8:
        convert_first_channel<Encoding::u8>(raw, frames, frame_bytes, out);
        break;
    case Encoding::s16:
        convert_first_channel<Encoding::s16>(raw, frames, frame_bytes, out);
        break;
    case Encoding::s32:
        convert_first_channel<Encoding::s32>(raw, frames, frame_bytes, out);
        break;
    case Encoding::f32:
        convert_first_channel<Encoding::f32>(raw, frames, frame_bytes, out);
        break;
    case Encoding::none:
        break;
    }
}

// Seeks where it can and reads through a pipe. Seeking past the end of a
// regular file succeeds; the next read then comes back short.
bool skip_bytes(std::FILE* in, uint64_t count)
{
    if (count <= static_cast<uint64_t>(LONG_MAX) &&
        std::fseek(in, static_cast<long>(count), SEEK_CUR) == 0)
        return true;
    unsigned char scratch[4096];
    while (count > 0) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(count, sizeof scratch));
        if (std::fread(scratch, 1, want, in) != want)
            return false;
        count -= want;
    }
    return true;
}

// Bytes left after the current position, or UINT64_MAX when the stream is
// not a regular file and its length is unknown.
uint64_t bytes_left(std::FILE* in)
{
    struct stat info;
    const long position = std::ftell(in);
    if (fstat(fileno(in), &info) != 0 || !S_ISREG(info.st_mode) || position < 0)
        return UINT64_MAX;
    const uint64_t size = static_cast<uint64_t>(info.st_size);
    const uint64_t at = static_cast<uint64_t>(position);
    return size > at ? size - at : 0;
}

// Walks the chunks after the format chunk up to "data"; false without one.
bool find_data_chunk(std::FILE* in, uint32_t& data_bytes)
{
    for (;;) {
        unsigned char head[8];
        if (std::fread(head, 1, sizeof head, in) != sizeof head)
            return false;
        const uint32_t length = read_le32(head + 4);
        if (std::memcmp(head, "data", 4) == 0) {
            data_bytes = length;
            return true;
        }
        if (!skip_bytes(in, length))
            return false;
    }
}

// The GUID in its usual text form.
std::string guid_text(const unsigned char* g)
{
    char text[40];
    std::snprintf(text, sizeof text, "%08" PRIx32 "-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", read_le32(g),
                  unsigned{read_le16(g + 4)}, unsigned{read_le16(g + 6)}, g[8], g[9], g[10], g[11], g[12], g[13],
                  g[14], g[15]);
    return text;
}

// Reads the extension of an extensible format chunk: the PCM and IEEE-float
// subformats become their plain tags, any other is kept for the message.
bool read_extension(std::FILE* in, std::FILE* err, uint32_t format_bytes, WavFormat& fmt)
{
    if (format_bytes < kExtensibleFormatBytes) {
        std::fprintf(err, "Invalid WAV header: extensible format chunk of %" PRIu32 " bytes\n", format_bytes);
        return false;
    }
    unsigned char ext[kExtensionBytes];
    if (std::fread(ext, 1, sizeof ext, in) != sizeof ext) {
        std::fprintf(err, "No data chunk\n");
        return false;
    }
    const unsigned char* guid = ext + kGuidOffset;
    const uint16_t code = read_le16(guid);
    if (std::memcmp(guid + 2, kStandardGuidTail, sizeof kStandardGuidTail) == 0 && (code == 1 || code == 3))
        fmt.tag = code;
    else
        fmt.subformat = guid_text(guid);
    return true;
}

// Reads the 36-byte header; prints the reason and returns false when the
// stream cannot be read as a WAV file.
bool read_header(std::FILE* in, std::FILE* err, WavFormat& fmt)
{
    unsigned char h[kHeaderBytes];
    if (std::fread(h, 1, sizeof h, in) != sizeof h) {
        std::fprintf(err, "Invalid WAV header\n");
        return false;
    }
    if (std::memcmp(h, "RIFF", 4) != 0 || std::memcmp(h + 8, "WAVE", 4) != 0) {
        std::fprintf(err, "Not a WAV file\n");
        return false;
    }
    // The format fields are read at their canonical place; anything else
    // there would be read as garbage.
    if (std::memcmp(h + 12, "fmt ", 4) != 0) {
        std::fprintf(err, "Invalid WAV header: no format chunk at the start\n");
        return false;
    }
    const uint32_t format_bytes = read_le32(h + 16);
    if (format_bytes < kCanonicalFormatBytes) {
        std::fprintf(err, "Invalid WAV header: format chunk of %" PRIu32 " bytes\n", format_bytes);
        return false;
    }
    fmt.tag = read_le16(h + 20);
    fmt.channels = read_le16(h + 22);
    fmt.rate_hz = read_le32(h + 24);
    fmt.byte_rate = read_le32(h + 28);
    fmt.bits = read_le16(h + 34);
    if (fmt.channels == 0) {
        std::fprintf(err, "Invalid WAV header: 0 channels\n");
        return false;
    }
    if (fmt.rate_hz < kMinRateHz || fmt.rate_hz > kMaxRateHz) {
        std::fprintf(err, "Unsupported WAV sample rate %" PRIu32 " Hz\n", fmt.rate_hz);
        return false;
    }
    uint32_t extra_bytes = format_bytes - kCanonicalFormatBytes;
    if (fmt.tag == kExtensibleTag) {
        if (!read_extension(in, err, format_bytes, fmt))
            return false;
        extra_bytes -= kExtensionBytes;
    }
    if (!skip_bytes(in, extra_bytes)) {
        std::fprintf(err, "No data chunk\n");
        return false;
    }
    return true;
}

// The byte rate only gives the duration; a wrong one is replaced by the
// rate the format implies, with a notice, instead of refusing the audio.
uint64_t checked_byte_rate(const WavFormat& fmt, std::FILE* err)
{
    const uint64_t implied = uint64_t{fmt.rate_hz} * fmt.channels * ((fmt.bits + 7u) / 8u);
    if (fmt.byte_rate != implied)
        std::fprintf(err, "WAV byte rate %" PRIu32 " does not match the format; using %" PRIu64 "\n",
                     fmt.byte_rate, implied);
    return implied;
}

// Converts and pushes the data chunk; reports a stream that ends early or a
// chunk that ends inside a frame.
void decode_data(std::FILE* in, std::FILE* err, const WavSink& sink, const WavFormat& fmt,
                 Encoding encoding, uint32_t data_bytes, double duration_s)
{
    const uint64_t sample_bytes = fmt.bits / 8u;
    const uint64_t frame_bytes = sample_bytes * fmt.channels;
    const uint64_t frames_total = data_bytes / frame_bytes;
    const uint64_t block_frames =
        std::clamp<uint64_t>(kMaxBlockBytes / frame_bytes, 1, kBlockFrames);
    std::vector<unsigned char> raw(static_cast<size_t>(block_frames * frame_bytes));
    std::vector<float> samples(static_cast<size_t>(block_frames));
    std::vector<float> second(sink.push_pairs ? static_cast<size_t>(block_frames) : 0);

    if (sink.data_begins)
        sink.data_begins(duration_s);
    uint64_t frames_done = 0;
    uint64_t bytes_read = 0;
    while (frames_done < frames_total && sink.keep_going()) {
        const uint64_t want = std::min(block_frames, frames_total - frames_done);
        const size_t got_bytes = std::fread(raw.data(), 1, static_cast<size_t>(want * frame_bytes), in);
        const uint64_t got = got_bytes / frame_bytes;
        convert_first_channel(raw.data(), got, frame_bytes, encoding, samples.data());
        if (sink.push_pairs) {
            // The second channel is the first of the frames one sample on.
            convert_first_channel(raw.data() + sample_bytes, got, frame_bytes, encoding, second.data());
            if (got > 0)
                sink.push_pairs(samples.data(), second.data(), static_cast<int>(got));
        } else if (got > 0) {
            sink.push(samples.data(), static_cast<int>(got));
        }
        frames_done += got;
        bytes_read += got_bytes;
        if (got < want)
            break;
    }
    if (sink.data_ends)
        sink.data_ends();

    if (frames_done < frames_total && std::feof(in))
        std::fprintf(err, "WAV data truncated: %" PRIu64 " of %" PRIu32 " bytes present\n",
                     bytes_read, data_bytes);
    else if (frames_done == frames_total && data_bytes % frame_bytes != 0)
        std::fprintf(err, "WAV data ends inside a frame: last %" PRIu64 " bytes ignored\n",
                     data_bytes % frame_bytes);
}

}  // namespace

void read_wav(std::FILE* in, std::FILE* err, const WavSink& sink)
{
    WavFormat fmt;
    if (!read_header(in, err, fmt))
        return;
    uint32_t data_bytes = 0;
    if (!find_data_chunk(in, data_bytes)) {
        std::fprintf(err, "No data chunk\n");
        return;
    }

    // A data size beyond the end of the file would misstate the duration.
    const uint64_t present = std::min<uint64_t>(data_bytes, bytes_left(in));
    const uint64_t byte_rate = checked_byte_rate(fmt, err);
    const float duration_s =
        byte_rate > 0 ? static_cast<float>(present) / static_cast<float>(byte_rate) : 0.0f;
    std::fprintf(err, "WAV: %" PRIu32 " Hz, %u ch, %u-bit, %.1fs\n", fmt.rate_hz,
                 unsigned{fmt.channels}, unsigned{fmt.bits}, static_cast<double>(duration_s));

    if (sink.push_pairs && fmt.channels < 2) {
        std::fprintf(err, "An I/Q recording needs two channels, I and Q; this one has %u\n", unsigned{fmt.channels});
        return;
    }
    if (!sink.begin(static_cast<float>(fmt.rate_hz))) {
        std::fprintf(err, "Failed to recreate decoder\n");
        return;
    }
    const Encoding encoding = encoding_of(fmt);
    if (encoding == Encoding::none) {
        if (!fmt.subformat.empty())
            std::fprintf(err, "Unsupported WAV format %u, subformat %s\n", unsigned{fmt.tag}, fmt.subformat.c_str());
        else
            std::fprintf(err, "Unsupported WAV format %u/%u-bit\n", unsigned{fmt.tag}, unsigned{fmt.bits});
        return;
    }
    decode_data(in, err, sink, fmt, encoding, data_bytes, static_cast<double>(duration_s));
}

void read_wav_file(const char* path, std::FILE* err, const WavSink& sink)
{
    std::FILE* in = std::fopen(path, "rb");
    if (!in) {
        std::fprintf(err, "Cannot open %s\n", path);
        return;
    }
    read_wav(in, err, sink);
    std::fclose(in);
}
