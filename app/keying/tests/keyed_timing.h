#ifndef TARVIK_KEYED_TIMING_H
#define TARVIK_KEYED_TIMING_H

// Where each key change a recording output saw fell against the timeline it
// keyed, the line's first key-down taken as the timeline's start.
#include "cw_keyer.h"
#include "recording_output.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <vector>

struct KeyedTiming {
    // Empty when the line followed the timeline's key states and then went up.
    QString mismatch;
    // For every element start and the final key-up, from the first key-down.
    std::vector<double> atMs;
    std::vector<double> dueMs;

    double errorMs(size_t i) const { return atMs[i] - dueMs[i]; }
    double maxAbsErrorMs() const {
        double worst = 0;
        for (size_t i = 0; i < atMs.size(); ++i)
            worst = std::max(worst, std::fabs(errorMs(i)));
        return worst;
    }
    double meanAbsErrorMs() const {
        double sum = 0;
        for (size_t i = 0; i < atMs.size(); ++i)
            sum += std::fabs(errorMs(i));
        return atMs.empty() ? 0.0 : sum / static_cast<double>(atMs.size());
    }
    // The first change further than limitMs from its place, as a message.
    QString firstBeyond(double limitMs) const {
        for (size_t i = 0; i < atMs.size(); ++i)
            if (std::fabs(errorMs(i)) > limitMs)
                return QStringLiteral("change %1 at %2 ms, due %3 ms")
                    .arg(i)
                    .arg(atMs[i], 0, 'f', 2)
                    .arg(dueMs[i], 0, 'f', 2);
        return QString();
    }
};

// Read once the keyer has stopped writing to the line.
inline KeyedTiming keyedTiming(const OutputLog& line, const KeyerTimeline& timeline) {
    std::lock_guard<std::mutex> hold(line.lock);  // the keyer's thread wrote it
    KeyedTiming t;
    const auto first = std::find(line.keys.begin(), line.keys.end(), true);
    const size_t start = static_cast<size_t>(first - line.keys.begin());
    if (timeline.empty() || start + timeline.size() >= line.keys.size()) {
        t.mismatch = QStringLiteral("%1 key changes for %2 elements").arg(line.keys.size()).arg(timeline.size());
        return t;
    }
    double due = 0;
    for (size_t i = 0; i <= timeline.size(); ++i) {
        const bool expected = i < timeline.size() && timeline[i].keyDown;
        if (line.keys[start + i] != expected) {
            t.mismatch = QStringLiteral("change %1 keyed %2").arg(i).arg(expected ? "up" : "down");
            return t;
        }
        t.atMs.push_back(static_cast<double>(line.keyTimesNs[start + i] - line.keyTimesNs[start]) / 1e6);
        t.dueMs.push_back(due);
        if (i < timeline.size())
            due += timeline[i].durationMs;
    }
    return t;
}

#endif
