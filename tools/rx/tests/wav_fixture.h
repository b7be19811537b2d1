// Builds WAV files byte by byte, including the malformed ones a reader must
// survive.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct WavLayout {
    uint16_t tag = 1;
    uint16_t channels = 1;
    uint32_t rate_hz = 8000;
    int64_t byte_rate = -1;   // -1: rate x channels x bytes per sample
    uint16_t bits = 16;
    uint32_t format_bytes = 16;  // > 16 adds zero extension bytes
    std::string extension;       // bytes after the canonical 16; replaces the zeros when set
    std::string chunks_before_data;  // raw bytes, e.g. from chunk()
    std::vector<uint8_t> data;
    int64_t data_size = -1;   // -1: data.size()
};

inline void put_le(std::string& out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// Overwrites a 32-bit field, for headers no writer would produce.
inline void set_le32(std::string& bytes, size_t offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

// One RIFF chunk: name, length field, body.
inline std::string chunk(const std::string& name, const std::string& body, int64_t length = -1)
{
    std::string out = name;
    put_le(out, length < 0 ? body.size() : static_cast<uint64_t>(length), 4);
    return out + body;
}

inline std::string make_wav(const WavLayout& layout)
{
    const uint32_t block = layout.channels * ((layout.bits + 7u) / 8u);
    std::string fmt;
    put_le(fmt, layout.tag, 2);
    put_le(fmt, layout.channels, 2);
    put_le(fmt, layout.rate_hz, 4);
    put_le(fmt, layout.byte_rate < 0 ? uint64_t{layout.rate_hz} * block : static_cast<uint64_t>(layout.byte_rate), 4);
    put_le(fmt, block, 2);
    put_le(fmt, layout.bits, 2);
    if (!layout.extension.empty())
        fmt += layout.extension;
    else
        fmt.append(layout.format_bytes > 16 ? layout.format_bytes - 16 : 0, '\0');
    const int64_t format_bytes = layout.extension.empty() ? int64_t{layout.format_bytes} : -1;
    std::string body = "WAVE" + chunk("fmt ", fmt, format_bytes) + layout.chunks_before_data +
                       chunk("data", std::string(layout.data.begin(), layout.data.end()),
                             layout.data_size);
    std::string out = "RIFF";
    put_le(out, body.size(), 4);
    return out + body;
}

// The 24 bytes an extensible format chunk adds: extension size, valid bits,
// channel mask and the subformat GUID, whose first two bytes are code. The
// other fourteen are the standard ones unless foreign_guid is set.
inline std::string extensible_extension(uint16_t code, uint16_t valid_bits, bool foreign_guid = false)
{
    std::string out;
    put_le(out, 22, 2);
    put_le(out, valid_bits, 2);
    put_le(out, 4, 4);  // front centre
    put_le(out, code, 2);
    const char tail[] = "\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71";
    out.append(tail, 14);
    if (foreign_guid)
        out[out.size() - 1] = 0x72;
    return out;
}

// Little-endian bytes of 16-bit samples.
inline std::vector<uint8_t> s16_bytes(const std::vector<int16_t>& samples)
{
    std::vector<uint8_t> out;
    for (int16_t s : samples) {
        out.push_back(static_cast<uint8_t>(s & 0xff));
        out.push_back(static_cast<uint8_t>((s >> 8) & 0xff));
    }
    return out;
}
