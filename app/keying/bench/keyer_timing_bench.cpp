// How closely the keyer holds its timeline: plays a long text into a
// recording output and compares every key change with the time the timeline
// gives it. Run it on an idle machine and again while the machine is busy (a
// parallel build, or one `yes > /dev/null` per core); hold_ms > 0 also holds
// the event loop that long every 100 ms, as a slow paint or rig call would.
//
//   keyer_timing_bench [wpm] [repeats] [hold_ms]
#include "cw_keyer.h"
#include "keyed_timing.h"
#include "recording_output.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {
constexpr int HOLD_EVERY_MS = 100;

struct Stats {
    double meanMs, maxAbsMs, p99AbsMs;
};

Stats summarise(std::vector<double> errorsMs) {
    double sum = 0;
    for (double e : errorsMs)
        sum += e;
    std::vector<double> abs(errorsMs.size());
    std::transform(errorsMs.begin(), errorsMs.end(), abs.begin(), [](double e) { return std::fabs(e); });
    std::sort(abs.begin(), abs.end());
    const size_t p99 = std::min(abs.size() - 1, static_cast<size_t>(0.99 * static_cast<double>(abs.size())));
    return {sum / static_cast<double>(errorsMs.size()), abs.back(), abs[p99]};
}
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const float wpm = argc > 1 ? static_cast<float>(std::atof(argv[1])) : 25.0f;
    const int repeats = argc > 2 ? std::atoi(argv[2]) : 6;
    const int holdMs = argc > 3 ? std::atoi(argv[3]) : 0;

    QString text;
    for (int i = 0; i < repeats; ++i)
        text += QStringLiteral("CQ CQ DE DL1ABC DL1ABC PSE K <AR> 599 5NN TU 73 ");
    const KeyerTimeline timeline = CwKeyer::buildTimeline(text, wpm, 0.0f);

    QTimer hold;
    QObject::connect(&hold, &QTimer::timeout, [holdMs] {
        QElapsedTimer held;
        held.start();
        while (held.elapsed() < holdMs) {
        }
    });
    if (holdMs > 0)
        hold.start(HOLD_EVERY_MS);

    OutputLog line;
    CwKeyer keyer;
    keyer.setOutput(std::make_unique<RecordingOutput>(line));
    keyer.openOutput();
    QObject::connect(&keyer, &CwKeyer::keyingFinished, &app, &QCoreApplication::quit);
    keyer.send(text, wpm, 0.0f);
    app.exec();

    const KeyedTiming timing = keyedTiming(line, timeline);
    if (!timing.mismatch.isEmpty()) {
        std::fprintf(stderr, "keyer_timing_bench: %s\n", qPrintable(timing.mismatch));
        return 1;
    }
    std::vector<double> markErrorsMs;   // key-down length minus its nominal length
    std::vector<double> placeErrorsMs;  // each key change against its place on the timeline
    for (size_t i = 0; i < timeline.size(); ++i) {
        placeErrorsMs.push_back(timing.errorMs(i));
        if (timeline[i].keyDown)
            markErrorsMs.push_back(timing.atMs[i + 1] - timing.atMs[i] - timeline[i].durationMs);
    }
    const double dueMs = timing.dueMs.back();

    const Stats marks = summarise(markErrorsMs);
    const Stats places = summarise(placeErrorsMs);
    std::printf("%.0f WPM, %zu elements, %.1f s of keying, event loop held %d ms every %d ms\n",
                static_cast<double>(wpm), timeline.size(), dueMs / 1000.0, holdMs, HOLD_EVERY_MS);
    std::printf("key-down length error: mean %+.2f ms, p99 |%.2f| ms, max |%.2f| ms\n", marks.meanMs,
                marks.p99AbsMs, marks.maxAbsMs);
    std::printf("key change vs timeline: mean %+.2f ms, p99 |%.2f| ms, max |%.2f| ms\n", places.meanMs,
                places.p99AbsMs, places.maxAbsMs);
    std::printf("end of text: %+.1f ms against the timeline\n", timing.errorMs(timeline.size()));
    return 0;
}
