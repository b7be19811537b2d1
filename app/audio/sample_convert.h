#ifndef TARVIK_SAMPLE_CONVERT_H
#define TARVIK_SAMPLE_CONVERT_H

#include <QAudioFormat>
#include <QByteArray>

#include <vector>

// Bytes of one sample of a capture format; 0 for a format the capture does
// not know.
int bytesPerSample(QAudioFormat::SampleFormat format);

// First channel of each whole frame in `bytes`, scaled to +-1.0. A trailing
// partial frame is dropped. Unsigned 8-bit and unknown formats give nothing:
// their blocks are not decoded.
std::vector<float> firstChannelToFloat(const QByteArray& bytes, QAudioFormat::SampleFormat format,
                                       int channelCount);

#endif
