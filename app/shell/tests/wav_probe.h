/*
 * Parses a whole WAV file in one call: probeWav() reads it into memory, checks the chunk tags and
 * fills a WavProbe whose fields keep their defaults if the file can't be opened.
 */
#ifndef TARVIK_WAV_PROBE_H
#define TARVIK_WAV_PROBE_H

// Reads back what the recorder wrote: the header fields the tests check and
// the loudest sample.
#include <QFile>
#include <QString>
#include <QtEndian>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

struct WavProbe {
    bool valid = false;
    uint32_t riffSize = 0, dataSize = 0, rate = 0;
    qint64 fileSize = 0;
    int peak = 0;
};

inline WavProbe probeWav(const QString& path) {
    WavProbe w;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return w;
    const QByteArray all = f.readAll();
    const std::vector<char> b(all.begin(), all.end());
    w.fileSize = qint64(b.size());
    // Fixed offsets hold only when the data chunk follows a 16-byte fmt chunk directly; otherwise
    // valid stays false, though fileSize is already set.
    if (b.size() < 44 || std::memcmp(b.data(), "RIFF", 4) != 0 ||
        std::memcmp(b.data() + 36, "data", 4) != 0)
        return w;
    w.valid = true;
    w.riffSize = qFromLittleEndian<uint32_t>(b.data() + 4);
    w.rate = qFromLittleEndian<uint32_t>(b.data() + 24);
    w.dataSize = qFromLittleEndian<uint32_t>(b.data() + 40);
    for (size_t i = 44; i + 1 < b.size(); i += 2)
        w.peak = std::max(w.peak, std::abs(int(qFromLittleEndian<int16_t>(b.data() + i))));
    return w;
}

#endif
