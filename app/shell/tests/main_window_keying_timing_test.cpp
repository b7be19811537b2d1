// The keying line's timing in the full window while it is busy: capture runs
// from the audio server (the window hears its own transmit audio), and on
// top of that the event loop decodes, paints and prints several times real
// time, as on a slow machine with a crowded band, and waits on a slow rig.
// The line must keep to the keyer's timeline however late the event loop is.
#include "keyed_timing.h"
#include "main_window.h"
#include "recording_output.h"
#include "settings.h"
#include "window_probe.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {
constexpr double TOLERANCE_MS = 2.0;
constexpr float RATE_HZ = 48000.0f;
// Each turn of the load hands the window this much audio, twenty times as
// fast as it would arrive.
constexpr int LOAD_BLOCK_MS = 1000;
constexpr int LOAD_INTERVAL_MS = 50;
constexpr int TICK_MS = 5;
// A rig on a slow serial CAT line holds the event loop this long for each
// read of its dial, twice a second.
constexpr int RIG_CALL_MS = 30;
constexpr int RIG_POLL_MS = 500;

// Noise with a keyed 700 Hz tone, so the decoder and the waterfall both work.
std::vector<float> busyAudio() {
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, 0.1f);
    std::vector<float> samples(static_cast<size_t>(RATE_HZ) * LOAD_BLOCK_MS / 1000);
    for (size_t n = 0; n < samples.size(); ++n) {
        const bool keyed = (n / 2880) % 2 == 0;  // 60 ms marks and spaces
        const float tone = keyed ? 0.4f * std::sin(2.0f * 3.14159265f * 700.0f * float(n) / RATE_HZ) : 0.0f;
        samples[n] = tone + noise(random);
    }
    return samples;
}
}

class MainWindowKeyingTimingTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void lineKeepsTimelineInBusyWindow();

private:
    OutputLog line;  // outlives the window, whose keyer owns the output writing to it
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<MainWindowProbe> probe;
};

void MainWindowKeyingTimingTest::init() {
    QFile::remove(settingsFilePath());
    Settings& s = Settings::instance();
    s.load();
    s.wsEnabled = false;
    s.rigPort.clear();  // no rig: nothing here waits on one
    window = std::make_unique<MainWindow>();
    probe = std::make_unique<MainWindowProbe>(window.get());
    window->resize(1600, 1000);
    window->show();
}

void MainWindowKeyingTimingTest::cleanup() {
    probe.reset();
    window.reset();
}

void MainWindowKeyingTimingTest::lineKeepsTimelineInBusyWindow() {
    probe->keyer()->setOutput(std::make_unique<RecordingOutput>(line));
    QVERIFY(probe->keyer()->openOutput());

    const std::vector<float> audio = busyAudio();
    QTimer load;
    load.setInterval(LOAD_INTERVAL_MS);
    connect(&load, &QTimer::timeout, this, [&] {
        probe->feed(audio.data(), int(audio.size()), RATE_HZ);
        for (char c : QByteArrayLiteral("CQ DE OK1RVW "))
            if (c)
                probe->decoded(c);
        window->repaint();
    });
    load.start();
    QTimer slowRig;
    slowRig.setInterval(RIG_POLL_MS);
    connect(&slowRig, &QTimer::timeout, this, [] {
        QElapsedTimer call;
        call.start();
        while (call.elapsed() < RIG_CALL_MS) {
        }
    });
    slowRig.start();
    // How late a precise timer of the event loop comes: what a keyer timed
    // by it would suffer.
    QElapsedTimer sinceTick;
    qint64 latestTickMs = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(TICK_MS);
    connect(&tick, &QTimer::timeout, this, [&] {
        if (sinceTick.isValid())
            latestTickMs = std::max(latestTickMs, sinceTick.elapsed() - TICK_MS);
        sinceTick.start();
    });
    tick.start();
    QTest::qWait(300);

    const QString text = QStringLiteral("PARIS PARIS");
    const KeyerTimeline timeline = CwKeyer::buildTimeline(text, float(probe->sendPanel()->wpm()), 0.0f);
    window->sendText(text);
    QTRY_VERIFY_WITH_TIMEOUT(!probe->keyer()->isRunning(), 20000);
    load.stop();
    slowRig.stop();
    tick.stop();

    const KeyedTiming timing = keyedTiming(line, timeline);
    QVERIFY2(timing.mismatch.isEmpty(), qPrintable(timing.mismatch));
    qInfo("key changes against the timeline in the busy window: mean %.2f ms, max %.2f ms; "
          "the event loop's timers up to %lld ms late",
          timing.meanAbsErrorMs(), timing.maxAbsErrorMs(), latestTickMs);
    // The load must really have held the event loop up well beyond the tolerance.
    QVERIFY2(latestTickMs > RIG_CALL_MS / 2, qPrintable(QString::number(latestTickMs)));
    QVERIFY2(timing.maxAbsErrorMs() <= TOLERANCE_MS, qPrintable(timing.firstBeyond(TOLERANCE_MS)));
    QVERIFY(!line.lineDown());
}

int main(int argc, char** argv) {
    // Settings live in the home folder: keep them in a private one.
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    MainWindowKeyingTimingTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "main_window_keying_timing_test.moc"
