/*
 * Turns interleaved capture bytes into floats by stepping from frame to frame and reading the
 * sample at the start of each. bytesPerSample() sets the stride, and its 0 for an unknown format
 * ends the conversion before that 0 could become a divisor.
 */
#include "sample_convert.h"

#include <cstdint>
#include <cstring>

int bytesPerSample(QAudioFormat::SampleFormat format) {
    switch (format) {
    case QAudioFormat::UInt8: return 1;
    case QAudioFormat::Int16: return 2;
    case QAudioFormat::Int32: return 4;
    case QAudioFormat::Float: return 4;
    default: return 0;
    }
}

namespace {
template <typename T>
T readAt(const char* p) {
    T value;
    std::memcpy(&value, p, sizeof value);  // capture buffers need not be aligned
    return value;
}
}

std::vector<float> firstChannelToFloat(const QByteArray& bytes, QAudioFormat::SampleFormat format,
                                       int channelCount) {
    const int sampleBytes = bytesPerSample(format);
    if (sampleBytes == 0 || format == QAudioFormat::UInt8)
        return {};
    const int channels = channelCount < 1 ? 1 : channelCount;
    const qsizetype frameBytes = qsizetype(sampleBytes) * channels;
    // Integer division keeps whole frames: 10 bytes of stereo Int16 have 4-byte frames, so 10 / 4
    // gives 2.
    const qsizetype frames = bytes.size() / frameBytes;
    std::vector<float> out(static_cast<size_t>(frames));
    const char* p = bytes.constData();
    for (qsizetype i = 0; i < frames; ++i, p += frameBytes) {
        switch (format) {
        case QAudioFormat::Int16:
            // Dividing by 32768 maps -32768 to exactly -1.0 and 32767 to just under 1.0.
            out[size_t(i)] = float(readAt<int16_t>(p)) * (1.0f / 32768.0f);
            break;
        case QAudioFormat::Int32:
            out[size_t(i)] = float(readAt<int32_t>(p)) * (1.0f / 2147483648.0f);
            break;
        default:
            out[size_t(i)] = readAt<float>(p);
            break;
        }
    }
    return out;
}
