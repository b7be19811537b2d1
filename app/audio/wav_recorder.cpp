/*
 * Resamples float blocks to 16-bit samples and appends them to a WAV file whose header is kept in
 * step with the data. A write passes through appendSamples, which moves to a new file when the
 * current one is full and rewrites the size fields at intervals. The byte count of what the disk
 * accepted drives those sizes, the seek back to the end and the final trim. A failed write blocks
 * further ones until the next start.
 */
#include "wav_recorder.h"

#include <QDateTime>
#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cmath>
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
    // The dot must come after the last slash to count: "x/rec.wav" becomes "x/rec-2.wav", but
    // "a.b/rec" becomes "a.b/rec-2". With neither present both searches give -1 and the number
    // goes at the end.
    const qsizetype dot = wantedName.lastIndexOf(QLatin1Char('.'));
    const bool hasSuffix = dot > wantedName.lastIndexOf(QLatin1Char('/'));
    const QString stem = hasSuffix ? wantedName.left(dot) : wantedName;
    const QString suffix = hasSuffix ? wantedName.mid(dot) : QString();
    return stem + QStringLiteral("-%1").arg(n) + suffix;
}
}

// At least 1, because appendSamples would find every new file already full at 0 and never get on.
WavRecorder::WavRecorder(QObject* parent, qint64 samplesPerFile)
    : QObject(parent), samplesPerFile(std::clamp<qint64>(samplesPerFile, 1, MAX_FILE_SAMPLES)) {}

WavRecorder::~WavRecorder() { finish(); }

QString WavRecorder::makeFileName(const QDateTime& when, float toneHz) {
    return when.toString(QStringLiteral("yyyyMMdd-HHmmss")) +
           QStringLiteral("-%1Hz.wav").arg(static_cast<int>(toneHz));
}

bool WavRecorder::start(const QString& wanted) {
    finish();
    wantedName = wanted;
    totalSamples = 0;
    readPos = 0.0;
    writeFailed = false;
    if (!openFirstFree(1)) {
        name = wanted;
        return false;
    }
    recording = true;
    return true;
}

// Unbuffered, so what a write reports is what the disk took, and the size
// fields can be made to match it.
bool WavRecorder::openFirstFree(int firstSuffix) {
    for (int n = firstSuffix; n <= MAX_NAME_SUFFIX; ++n) {
        const QString candidate = suffixed(wantedName, n);
        auto* candidateFile = new QFile(candidate, this);
        // NewOnly makes the check for an existing file and its creation one step, so a file that
        // appears in between is not overwritten.
        if (candidateFile->open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
            file = candidateFile;
            name = candidate;
            suffix = n;
            fileSamples = dataBytes = patchedSamples = 0;
            if (writeHeader())
                return true;
            // Not even a header fits: leave no file that is not a WAV.
            file->close();
            file->remove();
            delete file;
            file = nullptr;
            return false;
        }
        delete candidateFile;
        if (!QFile::exists(candidate))
            break;  // not a name clash: the folder cannot take the file
    }
    return false;
}

bool WavRecorder::continueInNextFile() {
    // The old file is closed even when its sizes could not be written. On failure file stays null,
    // which makes finish report false.
    const bool patched = patchSizes();
    closeFile();
    if (!patched || !openFirstFree(suffix + 1))
        return false;
    emit continuedIn(name);
    return true;
}

bool WavRecorder::rateSupported(float sampleRateHz) {
    // NaN fails the comparison; infinity passes it and needs the second test.
    return sampleRateHz >= MIN_RATE_HZ && std::isfinite(sampleRateHz);
}

void WavRecorder::write(const float* samples, int count, float sampleRateHz) {
    if (!file || writeFailed || count <= 0 || !rateSupported(sampleRateHz))
        return;
    const double step = double(sampleRateHz) / RATE_HZ;
    std::vector<char> out;
    out.reserve(size_t(double(count) / step) * 2 + 4);
    // Positions count input samples from the start of this block. At 44100 Hz step is 5.5125: a
    // block of 512 starting at 0 yields 93 samples, the next position is 512.6625, and 0.6625 is
    // carried over. A block that ends before readPos yields nothing and only shortens the carry.
    double p = readPos;
    for (qint64 k = 1; p < double(count); ++k) {
        const int i = static_cast<int>(p);
        const auto f = static_cast<float>(p - double(i));
        const float a = samples[i];
        // The next block is not known yet, so positions past the last sample hold its value.
        const float b = i + 1 < count ? samples[i + 1] : a;
        // Symmetric clipping: -32768 is never written.
        const float v = std::clamp((a + (b - a) * f) * FULL_SCALE, -FULL_SCALE, FULL_SCALE);
        const auto s = static_cast<int16_t>(v);
        char bytes[2];
        qToLittleEndian(s, bytes);
        out.insert(out.end(), bytes, bytes + 2);
        p = readPos + double(k) * step;
    }
    readPos = p - double(count);
    if (!appendSamples(out.data(), qint64(out.size() / 2))) {
        writeFailed = true;
        emit cutShort();
    }
}

bool WavRecorder::appendSamples(const char* bytes, qint64 count) {
    while (count > 0) {
        // Checked only when more samples are waiting, so a recording that exactly fills a file
        // leaves no empty one behind.
        if (fileSamples == samplesPerFile && !continueInNextFile())
            return false;
        const qint64 n = std::min(count, samplesPerFile - fileSamples);
        // An error counts as 0 bytes. If 101 of 200 bytes are taken, dataBytes grows by 101 but
        // fileSamples by 50.
        const qint64 written = std::max<qint64>(file->write(bytes, n * 2), 0);
        // Counted as far as the disk took them: a full disk takes part of a block.
        dataBytes += written;
        fileSamples += written / 2;
        totalSamples += written / 2;
        if (written != n * 2)
            return false;
        bytes += n * 2;
        count -= n;
    }
    if (fileSamples - patchedSamples >= HEADER_UPDATE_SAMPLES)
        return patchSizes();
    return true;
}

bool WavRecorder::writeHeader() {
    char h[HEADER_BYTES];
    std::memcpy(h, "RIFF", 4);
    // 36 is the 44 header bytes less the 8 up to and including this field; patchSizes adds the
    // data bytes to it.
    putU32(h + 4, 36);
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

// Whole samples only: a half sample that reached a full disk is not counted.
bool WavRecorder::patchSizes() {
    // Clearing the lowest bit turns 101 bytes into 100. MAX_FILE_SAMPLES keeps this plus 36 within
    // 32 bits.
    const auto sampleBytes = uint32_t(dataBytes & ~qint64(1));
    char size[4];
    putU32(size, 36u + sampleBytes);
    bool ok = file->seek(4) && file->write(size, 4) == 4;
    putU32(size, sampleBytes);
    ok = ok && file->seek(40) && file->write(size, 4) == 4;
    patchedSamples = fileSamples;
    // The seek comes before ok in the condition so that it runs even after a failed rewrite;
    // otherwise the next samples would land on the header.
    return file->seek(HEADER_BYTES + dataBytes) && ok;
}

void WavRecorder::closeFile() {
    file->close();
    delete file;
    file = nullptr;
}

bool WavRecorder::finish() {
    if (!recording)
        return true;
    recording = false;
    if (!file)
        return false;  // the next file of the recording could not be made
    // Trims the odd byte a partial write left. If the resize fails, dataBytes stays odd and
    // patchSizes still leaves the half sample out.
    if (dataBytes % 2 != 0 && file->resize(HEADER_BYTES + dataBytes - 1))
        --dataBytes;
    const bool patched = patchSizes();
    closeFile();
    return patched && !writeFailed;
}
