// Transmit audio played for real into a private PulseAudio server and
// recorded from the sink's monitor: run under the project's audio
// environment. The sink runs at the transmit rate, so the recording holds
// the played samples themselves.
#include "cw_keyer.h"
#include "dahdit.h"
#include "transmit_analysis.h"
#include "transmit_sink.h"
#include "tx_controller.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QSignalSpy>
#include <QThread>
#include <QTest>

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {
constexpr float TONE_HZ = 650.0f;
constexpr float AMPLITUDE = 0.6f;
constexpr float LSB = 1.0f / 32768.0f;  // the monitor's step for 16-bit samples
using namespace transmit_analysis;

// Heap in use by the program; 0 from an allocator that keeps no figures.
size_t heapInUse() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}
}

class TxAudioTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void libraryToneMatchesEncoder_data();
    void libraryToneMatchesEncoder();
    void farnsworthTimingAndRamps();
    void recordingDecodesToText_data();
    void recordingDecodesToText();
    void busyEventLoopDoesNotStarveTheDevice();
    void longTextKeepsMemoryFlat_data();
    void longTextKeepsMemoryFlat();
    void chosenOutputDeviceIsUsed();
    void abortSilencesAtOnce();
    void vanishingDeviceEndsTransmission();

private:
    // Sends and records until the transmission has ended; the recording
    // starts at the first sound.
    std::vector<float> transmit(TxController& tx, const QString& text);

    TransmitSink sink;
};

void TxAudioTest::initTestCase() {
    if (!sink.load()) {
        if (qEnvironmentVariable("CI") == QLatin1String("true"))
            QFAIL("no PulseAudio server to load the transmit sink into");
        QSKIP("no PulseAudio server: run under tools/testenv/with_audio.sh");
    }
}

std::vector<float> TxAudioTest::transmit(TxController& tx, const QString& text) {
    MonitorRecorder recorder;
    if (!recorder.start())
        return {};
    QSignalSpy changes(&tx, &TxController::transmittingChanged);
    QSignalSpy complete(&tx, &TxController::sendComplete);
    tx.send(text);
    if (!QTest::qWaitFor([&] { return complete.count() == 1; }, 30000))
        return {};
    QTest::qWait(300);  // the end of the tone reaches the monitor
    if (changes.count() != 2 || !changes[0][0].toBool() || changes[1][0].toBool())
        return {};
    return fromFirstSound(recorder.stop());
}

void TxAudioTest::libraryToneMatchesEncoder_data() {
    QTest::addColumn<bool>("farnsworth");
    QTest::newRow("PARIS at 20 WPM") << false;
    QTest::newRow("Farnsworth at the character speed") << true;
}

// The library's rendering is played unchanged: every recorded sample is the
// encoder's, after the 16-bit step.
void TxAudioTest::libraryToneMatchesEncoder() {
    QFETCH(bool, farnsworth);
    QObject parent;
    auto* tx = new TxController(&parent);
    tx->setSendParams(20, TONE_HZ, AMPLITUDE);
    tx->setFarnsworth(farnsworth, 20);
    const std::vector<float> got = transmit(*tx, QStringLiteral("PARIS"));
    QVERIFY(!got.empty());

    dahdit_tx_config_t config = dahdit_tx_default_config();
    config.sample_rate = RATE;
    config.freq = TONE_HZ;
    config.amplitude = AMPLITUDE;
    config.wpm = 20;
    float* encoded = nullptr;
    int count = 0;
    QCOMPARE(dahdit_encode("PARIS", &config, &encoded, &count), 0);
    std::vector<float> expected(encoded, encoded + count);
    dahdit_free(encoded);
    for (float& v : expected)
        v = float(int(std::fmax(-32767.0f, std::fmin(32767.0f, v * 32767.0f)))) * LSB;
    // From its first audible sample on, the first ramp is all there: the
    // silent lead took what the device start cuts.
    expected = fromFirstSound(expected);
    // The encoder's closing word gap is silence the transmission ends in.
    while (!expected.empty() && expected.back() == 0.0f)
        expected.pop_back();
    QCOMPARE(lostAtStart(got, expected), size_t(0));
    QVERIFY(got.size() >= expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        QVERIFY2(std::fabs(got[i] - expected[i]) <= 1.5f * LSB,
                 qPrintable(QStringLiteral("sample %1: %2, not %3").arg(i).arg(got[i]).arg(expected[i])));
    }

    // PARIS at 20 WPM: 60 ms dots, 180 ms dashes and letter gaps.
    const std::vector<Run> runs = runsOf(got);
    const KeyerTimeline paris = CwKeyer::buildTimeline(QStringLiteral("PARIS"), 20.0f, 0.0f);
    QCOMPARE(runs.size(), paris.size());
    for (size_t i = 0; i < runs.size(); ++i) {
        QCOMPARE(runs[i].mark, paris[i].keyDown);
        QVERIFY2(std::fabs(runs[i].ms - paris[i].durationMs) < 0.5,
                 qPrintable(QStringLiteral("element %1: %2 ms").arg(i).arg(runs[i].ms)));
    }
    QCOMPARE(paris.front().durationMs, 180u / 3);
    QCOMPARE(strongestHz(got, TONE_HZ), TONE_HZ);
}

// Farnsworth audio follows the keyer's timeline, gaps stretched to the word
// speed, and each mark ramps linearly over 220 samples at either end.
void TxAudioTest::farnsworthTimingAndRamps() {
    QObject parent;
    auto* tx = new TxController(&parent);
    tx->setSendParams(20, TONE_HZ, AMPLITUDE);
    tx->setFarnsworth(true, 10);
    const QString text = QStringLiteral("PARIS PARIS");
    const std::vector<float> got = transmit(*tx, text);
    QVERIFY(!got.empty());

    const KeyerTimeline timeline = CwKeyer::buildTimeline(text, 20.0f, 10.0f);
    const std::vector<Run> runs = runsOf(got);
    QCOMPARE(runs.size(), timeline.size());
    for (size_t i = 1; i < runs.size(); ++i) {
        QCOMPARE(runs[i].mark, timeline[i].keyDown);
        QVERIFY2(std::fabs(runs[i].ms - timeline[i].durationMs) < 0.5,
                 qPrintable(QStringLiteral("element %1: %2 ms, not %3").arg(i).arg(runs[i].ms).arg(timeline[i].durationMs)));
    }
    QCOMPARE(timeline[7].durationMs, 654u);  // the stretched letter gap after P
    QCOMPARE(timeline[27].durationMs, 1525u);  // the word gap

    // Placed by the end of the first mark, whose last sample is silent and
    // the one before it sounds, every mark starts where the timeline puts it.
    auto samplesOf = [](const KeyerElement& e) { return long(float(e.durationMs) / 1000.0f * RATE + 0.5f); };
    long firstEnd = 0;
    while (got[size_t(firstEnd) + 1] != 0.0f || got[size_t(firstEnd) + 2] != 0.0f)
        ++firstEnd;
    long start = firstEnd + 2 - samplesOf(timeline[0]);
    for (size_t e = 0; e < timeline.size(); ++e) {
        const KeyerElement& element = timeline[e];
        const long n = samplesOf(element);
        if (!element.keyDown) {
            for (long at = start; at < start + n; ++at)
                QVERIFY2(got[size_t(at)] == 0.0f, qPrintable(QStringLiteral("sound in gap %1").arg(e)));
        } else if (e > 0) {
            double risePeak = 0, holdPeak = 0;
            for (long i = 0; i < n; ++i) {
                const long at = start + i;
                QVERIFY(at >= 0 && size_t(at) < got.size());
                const float bound = AMPLITUDE * std::fmin(1.0f, float(std::min(i, n - 1 - i)) / 220.0f);
                const float v = std::fabs(got[size_t(at)]);
                QVERIFY2(v <= bound + 1.5f * LSB,
                         qPrintable(QStringLiteral("sample %1 of a mark: %2 over %3").arg(i).arg(v).arg(bound)));
                if (i >= 150 && i < 220)
                    risePeak = std::fmax(risePeak, double(v));
                if (i >= 220 && i < 290)
                    holdPeak = std::fmax(holdPeak, double(v));
            }
            // Rising until sample 220, not before: at most 220/220 of full
            // scale in the last tone cycle of the ramp, all of it after.
            QVERIFY2(risePeak > 0.85 * double(AMPLITUDE) && risePeak < 0.999 * double(AMPLITUDE),
                     qPrintable(QString::number(risePeak)));
            QVERIFY2(holdPeak > 0.99 * double(AMPLITUDE), qPrintable(QString::number(holdPeak)));
        }
        start += n;
    }
    QCOMPARE(strongestHz(got, TONE_HZ), TONE_HZ);
}

void TxAudioTest::recordingDecodesToText_data() {
    QTest::addColumn<int>("wpm");
    QTest::addColumn<int>("farnsworthWpm");  // 0: off
    // Until the decoder has learnt the stretched letter gaps it may take
    // one for a word gap: with Farnsworth the letters are compared.
    QTest::addColumn<bool>("lettersOnly");
    QTest::newRow("library encoder, 20 WPM") << 20 << 0 << false;
    QTest::newRow("Farnsworth 20 WPM at 15") << 20 << 15 << true;
}

void TxAudioTest::recordingDecodesToText() {
    QFETCH(int, wpm);
    QFETCH(int, farnsworthWpm);
    QFETCH(bool, lettersOnly);
    QObject parent;
    auto* tx = new TxController(&parent);
    tx->setSendParams(wpm, TONE_HZ, AMPLITUDE);
    tx->setFarnsworth(farnsworthWpm > 0, farnsworthWpm);
    const std::vector<float> got = transmit(*tx, QStringLiteral("VVV CQ CQ DE TEST K"));
    QVERIFY(!got.empty());
    QString text = QString::fromStdString(decode(got, TONE_HZ));
    QString sent = QStringLiteral("VVV CQ CQ DE TEST K");
    if (lettersOnly) {
        text.remove(QLatin1Char(' '));
        sent.remove(QLatin1Char(' '));
    }
    QCOMPARE(text, sent);
}

// The device is fed from a thread of its own: an event loop held up far
// longer than the buffer (a slow rig call) leaves no gap in the tone.
void TxAudioTest::busyEventLoopDoesNotStarveTheDevice() {
    QObject parent;
    auto* tx = new TxController(&parent);
    tx->setSendParams(20, TONE_HZ, AMPLITUDE);
    const QString text = QStringLiteral("PARIS PARIS");
    MonitorRecorder recorder;
    QVERIFY(recorder.start());
    QSignalSpy complete(tx, &TxController::sendComplete);
    tx->send(text);
    for (int i = 0; i < 3; ++i) {
        QTest::qWait(300);
        QThread::msleep(700);
    }
    QTRY_COMPARE_WITH_TIMEOUT(complete.count(), 1, 10000);
    QTest::qWait(300);
    const std::vector<float> got = recorder.stop();
    const std::vector<Run> runs = runsOf(got);
    const KeyerTimeline keyed = CwKeyer::buildTimeline(text, 20.0f, 0.0f);
    QCOMPARE(runs.size(), keyed.size());
    for (size_t i = 0; i < runs.size(); ++i)
        QVERIFY2(runs[i].mark == keyed[i].keyDown && std::fabs(runs[i].ms - keyed[i].durationMs) < 0.5,
                 qPrintable(QStringLiteral("element %1: %2 ms").arg(i).arg(runs[i].ms)));
}

void TxAudioTest::longTextKeepsMemoryFlat_data() {
    QTest::addColumn<int>("chars");
    QTest::addColumn<int>("farnsworthWpm");  // 0: off
    QTest::newRow("library encoder, 600 characters") << 600 << 0;
    QTest::newRow("library encoder, at the bound") << TxController::MAX_TEXT_CHARS << 0;
    QTest::newRow("Farnsworth 20 WPM at 5, at the bound") << TxController::MAX_TEXT_CHARS << 5;
}

// The text is rendered as the sink pulls it: what a send holds does not grow
// with the text (rendered whole, 600 characters would hold 100 MB).
void TxAudioTest::longTextKeepsMemoryFlat() {
    QFETCH(int, chars);
    QFETCH(int, farnsworthWpm);
    if (heapInUse() == 0)
        QSKIP("the allocator keeps no figures (a sanitizer's allocator)");
    QString text;
    while (text.size() + 6 <= chars)
        text += QStringLiteral("PARIS ");
    QObject parent;
    auto* tx = new TxController(&parent);
    tx->setSendParams(20, TONE_HZ, AMPLITUDE);
    tx->setFarnsworth(farnsworthWpm > 0, farnsworthWpm);
    const qint64 before = qint64(heapInUse());
    tx->send(text);
    QVERIFY(tx->isTransmitting());
    QTest::qWait(500);
    const qint64 started = qint64(heapInUse());
    QTest::qWait(1500);
    QVERIFY(tx->isTransmitting());
    const qint64 playing = qint64(heapInUse());
    tx->abort();
    // The sink and its sound-server connection take a few megabytes of their own.
    QVERIFY2(started - before < 12 * 1024 * 1024, qPrintable(QStringLiteral("%1 bytes to start").arg(started - before)));
    QVERIFY2(playing - started < 512 * 1024, qPrintable(QStringLiteral("%1 bytes while playing").arg(playing - started)));
}

// The transmit output is the one chosen by its description, not the default.
void TxAudioTest::chosenOutputDeviceIsUsed() {
    TransmitSink other;
    QVERIFY(other.load(QStringLiteral("tx_other"), QStringLiteral("TransmitOther"), false));
    QTRY_VERIFY([] {
        const QList<QAudioDevice> outputs = QMediaDevices::audioOutputs();
        return std::any_of(outputs.begin(), outputs.end(),
                           [](const QAudioDevice& d) { return d.description() == QLatin1String("TransmitOther"); });
    }());
    MonitorRecorder onDefault, onChosen;
    QVERIFY(onDefault.start());
    QVERIFY(onChosen.start(QStringLiteral("tx_other")));
    QObject parent;
    auto* tx = new TxController(&parent);
    tx->setSendParams(30, TONE_HZ, AMPLITUDE);
    tx->setOutputDevice(QStringLiteral("TransmitOther"));
    tx->send(QStringLiteral("E"));
    QTRY_VERIFY_WITH_TIMEOUT(!tx->isTransmitting(), 5000);
    QTest::qWait(200);
    auto loudest = [](const std::vector<float>& x) {
        float peak = 0.0f;
        for (float v : x)
            peak = std::fmax(peak, std::fabs(v));
        return peak;
    };
    QVERIFY(loudest(onChosen.stop()) > 0.5f);
    QCOMPARE(loudest(onDefault.stop()), 0.0f);
    QVERIFY(other.unload());
}

void TxAudioTest::abortSilencesAtOnce() {
    QObject parent;
    auto* tx = new TxController(&parent);
    QSignalSpy changes(tx, &TxController::transmittingChanged);
    QSignalSpy complete(tx, &TxController::sendComplete);
    tx->abort();  // nothing playing: still reported
    QCOMPARE(changes.count(), 1);
    QCOMPARE(changes[0][0].toBool(), false);

    MonitorRecorder recorder;
    QVERIFY(recorder.start());
    tx->send(QStringLiteral("TTTTTTTTTT"));
    QTRY_VERIFY(recorder.sampleCount() > 0 && tx->isTransmitting());
    QTest::qWait(700);
    tx->abort();
    QCOMPARE(changes.count(), 3);
    QCOMPARE(changes[2][0].toBool(), false);
    QVERIFY(!tx->isTransmitting());
    const size_t abortedAt = recorder.sampleCount();
    QTest::qWait(1500);
    const std::vector<float> got = recorder.stop();
    // What the sink still held plays out; then silence, long before the
    // text's 7 s would end.
    const size_t settled = abortedAt + size_t(RATE * 0.5f);
    QVERIFY(got.size() > settled);
    float after = 0.0f, before = 0.0f;
    for (size_t i = 0; i < got.size(); ++i)
        (i < abortedAt ? before : (i >= settled ? after : before)) =
            std::fmax(i < abortedAt ? before : (i >= settled ? after : before), std::fabs(got[i]));
    QVERIFY(before > 0.5f);
    QCOMPARE(after, 0.0f);
    QCOMPARE(complete.count(), 0);
}

// A device that goes away mid-text ends the transmission. Runs last: it
// takes the transmit sink away.
void TxAudioTest::vanishingDeviceEndsTransmission() {
    QObject parent;
    auto* tx = new TxController(&parent);
    QSignalSpy changes(tx, &TxController::transmittingChanged);
    tx->send(QStringLiteral("TTTTTTTTTT"));
    QVERIFY(tx->isTransmitting());
    QTest::qWait(500);
    QVERIFY(sink.unload());
    QTRY_VERIFY_WITH_TIMEOUT(!tx->isTransmitting(), 10000);
    QCOMPARE(changes.count(), 2);
    QCOMPARE(changes[1][0].toBool(), false);
}

QTEST_GUILESS_MAIN(TxAudioTest)
#include "tx_audio_test.moc"
