// How closely the keyer holds its timeline on the event loop: plays a long
// text into a recording output and compares every key change with the time
// the timeline gives it. Run it on an idle machine and again while the
// machine is busy (a parallel build, or one `yes > /dev/null` per core).
//
//   keyer_timing_bench [wpm] [repeats]
#include "cw_keyer.h"
#include "recording_output.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {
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

    QString text;
    for (int i = 0; i < repeats; ++i)
        text += QStringLiteral("CQ CQ DE DL1ABC DL1ABC PSE K <AR> 599 5NN TU 73 ");
    const KeyerTimeline timeline = CwKeyer::buildTimeline(text, wpm, 0.0f);

    OutputLog line;
    CwKeyer keyer;
    keyer.setOutput(std::make_unique<RecordingOutput>(line));
    keyer.openOutput();
    QObject::connect(&keyer, &CwKeyer::keyingFinished, &app, &QCoreApplication::quit);
    keyer.send(text, wpm, 0.0f);
    app.exec();

    // keys[0] is the key-up of the abort inside send; keys[1] starts the first mark.
    const qint64 startNs = line.keyTimesNs[1];
    std::vector<double> markErrorsMs;   // key-down length minus its nominal length
    std::vector<double> placeErrorsMs;  // each key change against its place on the timeline
    double dueMs = 0;
    for (size_t i = 0; i < timeline.size(); ++i) {
        const double atMs = static_cast<double>(line.keyTimesNs[i + 1] - startNs) / 1e6;
        const double endMs = static_cast<double>(line.keyTimesNs[i + 2] - startNs) / 1e6;
        placeErrorsMs.push_back(atMs - dueMs);
        if (timeline[i].keyDown)
            markErrorsMs.push_back(endMs - atMs - timeline[i].durationMs);
        dueMs += timeline[i].durationMs;
    }
    const double endMs = static_cast<double>(line.keyTimesNs.back() - startNs) / 1e6;

    const Stats marks = summarise(markErrorsMs);
    const Stats places = summarise(placeErrorsMs);
    std::printf("%.0f WPM, %zu elements, %.1f s of keying\n", static_cast<double>(wpm), timeline.size(),
                dueMs / 1000.0);
    std::printf("key-down length error: mean %+.2f ms, p99 |%.2f| ms, max |%.2f| ms\n", marks.meanMs,
                marks.p99AbsMs, marks.maxAbsMs);
    std::printf("key change vs timeline: mean %+.2f ms, p99 |%.2f| ms, max |%.2f| ms\n", places.meanMs,
                places.p99AbsMs, places.maxAbsMs);
    std::printf("end of text: %+.1f ms against the timeline\n", endMs - dueMs);
    return 0;
}
