// Capture from a real PulseAudio source: run under the project's audio
// environment, which provides the null sink "cw_null" and the source "cw_rx".
#include "audio_controller.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <vector>

namespace {
// Magnitude of one frequency relative to the block's energy (1.0 for a pure tone).
float toneRatio(const std::vector<float>& x, float hz, float rate) {
    double re = 0, im = 0, energy = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        const double phase = 2.0 * M_PI * double(hz) * double(i) / double(rate);
        const double v = double(x[i]);
        re += v * std::cos(phase);
        im += v * std::sin(phase);
        energy += v * v;
    }
    // For a sine of amplitude A over n samples, re * re + im * im is about (A * n / 2) squared and
    // energy about A * A * n / 2, so the quotient comes to 1 whatever the level. A silent block
    // would divide by zero and gives 0 instead.
    return energy > 0 ? float(2.0 * (re * re + im * im) / (double(x.size()) * energy)) : 0.0f;
}
}

class CaptureTest : public QObject {
    Q_OBJECT
private slots:
    void capturesPlayedToneAt48k();
    void stopEndsDelivery();
};

void CaptureTest::capturesPlayedToneAt48k() {
    QTemporaryDir dir;
    const QString tone = dir.filePath(QStringLiteral("tone.wav"));
    // Two seconds of a 700 Hz sine at half amplitude; the level and frequency checks at the end
    // rest on these numbers.
    QCOMPARE(QProcess::execute(QStringLiteral("sox"),
                               {"-n", "-r", "48000", "-c", "1", "-b", "16", tone, "synth", "2",
                                "sine", "700", "vol", "0.5"}),
             0);

    QObject parent;
    auto* audio = new AudioController(&parent);
    std::vector<float> captured;
    float seenRate = 0.0f;
    // Runs from the event loop of this same thread, so the captured locals need no lock.
    audio->addConsumer([&](const float* s, int n, float rate) {
        captured.insert(captured.end(), s, s + n);
        seenRate = rate;
    });
    QSignalSpy started(audio, &AudioController::started);
    QSignalSpy errors(audio, &AudioController::error);
    QVERIFY(audio->start(QAudioDevice()));
    QCOMPARE(started.count(), 1);
    QCOMPARE(started.at(0).at(0).toFloat(), 48000.0f);
    QCOMPARE(audio->rate(), 48000.0f);
    QTRY_VERIFY(audio->isActive());

    QProcess play;
    play.start(QStringLiteral("paplay"), {"-d", "cw_null", tone});
    QVERIFY(play.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(play.state() == QProcess::NotRunning, 10000);
    QCOMPARE(play.exitCode(), 0);
    // Waiting here spins the event loop, which is what lets blocks arrive. 96000 samples are two
    // seconds at 48 kHz, as long as the tone itself.
    QTRY_VERIFY_WITH_TIMEOUT(captured.size() >= 48000 * 2, 5000);

    QCOMPARE(seenRate, 48000.0f);
    QCOMPARE(errors.count(), 0);
    // The loudest 0.5 s of what arrived is the tone, at the level it was played.
    float bestRatio = 0.0f, bestRms = 0.0f;
    // Windows of 24000 samples start every 12000, so they overlap by half and some lie wholly
    // inside the tone wherever it begins in the capture.
    for (size_t at = 0; at + 24000 <= captured.size(); at += 12000) {
        std::vector<float> window(captured.begin() + long(at), captured.begin() + long(at) + 24000);
        double sum = 0;
        for (float v : window)
            sum += double(v) * double(v);
        const float rms = float(std::sqrt(sum / double(window.size())));
        if (rms > bestRms) {
            bestRms = rms;
            bestRatio = toneRatio(window, 700.0f, 48000.0f);
        }
    }
    // A sine of amplitude 0.5 has an RMS of 0.5 / sqrt(2), about 0.354, which falls near the
    // middle of these bounds.
    QVERIFY2(bestRms > 0.25f && bestRms < 0.45f, qPrintable(QString::number(double(bestRms))));
    // 700 Hz makes 350 whole cycles in half a second, so an undisturbed tone scores close to 1;
    // noise or gaps pull it down.
    QVERIFY2(bestRatio > 0.8f, qPrintable(QString::number(double(bestRatio))));
}

void CaptureTest::stopEndsDelivery() {
    QObject parent;
    auto* audio = new AudioController(&parent);
    int blocks = 0;
    audio->addConsumer([&](const float*, int, float) { ++blocks; });
    QSignalSpy stopped(audio, &AudioController::stopped);
    QVERIFY(audio->start(QAudioDevice()));
    // Delivery must be seen to work first, or an unchanged count after stop() would prove nothing.
    QTRY_VERIFY(blocks > 0);
    // Opening again closes the running capture first.
    QVERIFY(audio->start(QAudioDevice()));
    QCOMPARE(stopped.count(), 1);
    audio->stop();
    QCOMPARE(stopped.count(), 2);
    QVERIFY(!audio->isActive());
    // Counted after stop(); qWait() keeps the event loop running, so a late block would still be
    // noticed.
    const int after = blocks;
    QTest::qWait(300);
    QCOMPARE(blocks, after);
    audio->stop();  // nothing open: no second emission
    QCOMPARE(stopped.count(), 2);
}

QTEST_GUILESS_MAIN(CaptureTest)
#include "capture_test.moc"
