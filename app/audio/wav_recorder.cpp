#include "wav_recorder.h"

#include <QDateTime>
#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {
constexpr int HEADER_BYTES = 44;
constexpr float FULL_SCALE = 32767.0f;
// Enough for any number of recordings started within one second.
constexpr int MAX_NAME_SUFFIX = 1000;

void putU32(char* at, uint32_t value) { qToLittleEndian(value, at); }
void putU16(char* at, uint16_t value) { qToLittleEndian(value, at); }

QString suffixed(const QString& wantedName, int n) {
    if (n == 1)
        return wantedName;
    const qsizetype dot = wantedName.lastIndexOf(QLatin1Char('.'));
    const bool hasSuffix = dot > wantedName.lastIndexOf(QLatin1Char('/'));
    const QString stem = hasSuffix ? wantedName.left(dot) : wantedName;
    const QString suffix = hasSuffix ? wantedName.mid(dot) : QString();
    return stem + QStringLiteral("-%1").arg(n) + suffix;
}
}

WavRecorder::WavRecorder(QObject* parent) : QObject(parent) {}

WavRecorder::~WavRecorder() { finish(); }

QString WavRecorder::makeFileName(const QDateTime& when, float toneHz) {
    return when.toString(QStringLiteral("yyyyMMdd-HHmmss")) +
           QStringLiteral("-%1Hz.wav").arg(static_cast<int>(toneHz));
}

bool WavRecorder::start(const QString& wantedName) {
    finish();
    for (int n = 1; n <= MAX_NAME_SUFFIX; ++n) {
        const QString candidate = suffixed(wantedName, n);
        auto* candidateFile = new QFile(candidate, this);
        if (candidateFile->open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            file = candidateFile;
            name = candidate;
            break;
        }
        delete candidateFile;
        if (!QFile::exists(candidate))
            break;  // not a name clash: the folder cannot take the file
    }
    if (!file) {
        name = wantedName;
        return false;
    }
    samplesWritten = 0;
    readPos = 0.0f;
    writeFailed = !writeHeader();
    return true;
}

bool WavRecorder::isRecording() const { return file && file->isOpen(); }

void WavRecorder::write(const float* samples, int count, float sampleRateHz) {
    if (!isRecording() || count <= 0)
        return;
    const float step = sampleRateHz / float(RATE_HZ);
    std::vector<char> out;
    out.reserve(size_t(float(count) / step) * 2 + 4);
    float p = readPos;
    while (p < float(count)) {
        const int i = static_cast<int>(p);
        const float f = p - float(i);
        const float a = samples[i];
        const float b = i + 1 < count ? samples[i + 1] : a;
        // Symmetric clipping: -32768 is never written.
        const float v = std::clamp((a + (b - a) * f) * FULL_SCALE, -FULL_SCALE, FULL_SCALE);
        const auto s = static_cast<int16_t>(v);
        char bytes[2];
        qToLittleEndian(s, bytes);
        out.insert(out.end(), bytes, bytes + 2);
        ++samplesWritten;
        p += step;
    }
    readPos = p - float(count);
    if (!out.empty() && file->write(out.data(), qint64(out.size())) != qint64(out.size()))
        writeFailed = true;
}

bool WavRecorder::writeHeader() {
    char h[HEADER_BYTES];
    std::memcpy(h, "RIFF", 4);
    putU32(h + 4, 0);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    putU32(h + 16, 16);
    putU16(h + 20, 1);  // PCM
    putU16(h + 22, 1);  // mono
    putU32(h + 24, RATE_HZ);
    putU32(h + 28, RATE_HZ * 2);
    putU16(h + 32, 2);
    putU16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    putU32(h + 40, 0);
    return file->write(h, HEADER_BYTES) == HEADER_BYTES;
}

bool WavRecorder::patchSizes() {
    char size[4];
    const uint32_t dataBytes = uint32_t(samplesWritten) * 2u;
    putU32(size, 36u + dataBytes);
    if (!file->seek(4) || file->write(size, 4) != 4)
        return false;
    putU32(size, dataBytes);
    return file->seek(40) && file->write(size, 4) == 4;
}

bool WavRecorder::finish() {
    if (!file)
        return true;
    bool ok = file->isOpen() && !writeFailed && file->flush() && patchSizes() && file->flush();
    file->close();
    ok = ok && file->error() == QFileDevice::NoError;
    delete file;
    file = nullptr;
    return ok;
}
