// The window's transmit flow with real audio (a private PulseAudio server),
// Hamlib's dummy rig keyed by rig command, and a recording keying output.
#include "main_window.h"
#include "recording_output.h"
#include "settings.h"
#include "transmit_analysis.h"
#include "transmit_sink.h"
#include "window_probe.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QStatusBar>
#include <QFile>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

using namespace transmit_analysis;

namespace {
constexpr float TONE_HZ = 800.0f;
const QString SENT_COLOUR = QStringLiteral("#c9a84c");

// Every mark and space of a recording within 1 ms of the keyer's timeline.
QString timelineMismatch(const std::vector<float>& x, const QString& text, int wpm, double* worstMs) {
    const std::vector<Run> runs = runsOf(x);
    const KeyerTimeline keyed = CwKeyer::buildTimeline(text, float(wpm), 0.0f);
    if (runs.size() != keyed.size())
        return QStringLiteral("%1 marks and spaces, not %2").arg(runs.size()).arg(keyed.size());
    for (size_t i = 0; i < runs.size(); ++i) {
        const double error = std::fabs(runs[i].ms - double(keyed[i].durationMs));
        *worstMs = std::max(*worstMs, error);
        if (runs[i].mark != keyed[i].keyDown || error > 1.0)
            return QStringLiteral("element %1: %2 ms, not %3").arg(i).arg(runs[i].ms).arg(keyed[i].durationMs);
    }
    return QString();
}
}

class MainWindowTransmitTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void typedTextGoesOutAndTheRestFollows();
    void typingAheadJoinsWithoutGap_data();
    void typingAheadJoinsWithoutGap();
    void twentySendsInARow();
    void echoShowsWhatWasKeyed();
    void tooLongTextIsRefused();
    void lineCuts_data();
    void lineCuts();
    void apiTextLeavesLineAlone();
    void abortLeavesRestUnsent();
    void blankLineIsNotSent();
    void everyEndUnkeys_data();
    void everyEndUnkeys();

private:
    void openWindow();
    void type(const QString& keys) { QTest::keyClicks(line(), keys); }
    QLineEdit* line() const { return probe->sendPanel()->findChild<QLineEdit*>(QStringLiteral("sendLine")); }
    bool active() const { return probe->tx()->isTransmitting() || probe->keyer()->isRunning(); }
    // Colour of the first occurrence of `text` in the decode view.
    QString colourOf(const QString& text) const;

    TransmitSink sink;
    OutputLog log;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<MainWindowProbe> probe;
    std::unique_ptr<QSignalSpy> ptt;
    std::unique_ptr<QSignalSpy> txChanges;
};

void MainWindowTransmitTest::initTestCase() {
    if (!sink.load()) {
        if (qEnvironmentVariable("CI") == QLatin1String("true"))
            QFAIL("no PulseAudio server to load the transmit sink into");
        QSKIP("no PulseAudio server: run under tools/testenv/with_audio.sh");
    }
}

void MainWindowTransmitTest::init() {
    QFile::remove(settingsFilePath());
    Settings& s = Settings::instance();
    s.load();
    s.wsEnabled = false;
    s.rigModel = 1;  // Hamlib's dummy rig, PTT by rig command
    s.rigPort = QStringLiteral("/dev/ttyUSB0");
    s.rigPttType = RigPttCat;
    log = OutputLog();
    openWindow();
}

void MainWindowTransmitTest::openWindow() {
    window = std::make_unique<MainWindow>();
    probe = std::make_unique<MainWindowProbe>(window.get());
    window->show();
    QTRY_VERIFY(probe->rig()->isConnected());
    probe->keyer()->setOutput(std::make_unique<RecordingOutput>(log));
    QVERIFY(probe->keyer()->openOutput());
    ptt = std::make_unique<QSignalSpy>(probe->rig(), &HamlibController::pttChanged);
    txChanges = std::make_unique<QSignalSpy>(probe->tx(), &TxController::transmittingChanged);
}

void MainWindowTransmitTest::cleanup() {
    txChanges.reset();
    ptt.reset();
    probe.reset();
    window.reset();
}

QString MainWindowTransmitTest::colourOf(const QString& text) const {
    QTextDocument* document = probe->decodeView()->document();
    const QTextCursor found = document->find(text);
    if (found.isNull())
        return QString();
    QTextCursor at(document);
    at.setPosition(found.selectionStart() + 1);
    return at.charFormat().foreground().color().name();
}

// C goes out at once with PTT keyed; Q typed meanwhile joins it; each
// report shortens the line; PTT is keyed once and released once.
void MainWindowTransmitTest::typedTextGoesOutAndTheRestFollows() {
    type(QStringLiteral("C"));
    QVERIFY(probe->tx()->isTransmitting());
    QVERIFY(probe->rig()->isPttOn());
    QVERIFY(probe->txLabel()->isVisibleTo(window.get()));
    QCOMPARE(probe->txLabel()->text(), QStringLiteral("TX"));
    QVERIFY(log.lineDown());
    type(QStringLiteral("Q"));
    QCOMPARE(line()->text(), QStringLiteral("CQ"));
    QTRY_COMPARE(line()->text(), QStringLiteral("Q"));
    QCOMPARE(colourOf(QStringLiteral("C")), SENT_COLOUR);
    QTRY_COMPARE_WITH_TIMEOUT(line()->text(), QString(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!active(), 5000);
    QVERIFY(probe->decodeView()->toPlainText().contains(QStringLiteral("CQ")));
    QCOMPARE(txChanges->count(), 2);
    QCOMPARE(ptt->count(), 2);
    QVERIFY(ptt->at(0).at(0).toBool());
    QVERIFY(!ptt->at(1).at(0).toBool());
    QVERIFY(!log.lineDown());
    QVERIFY(!probe->txLabel()->isVisibleTo(window.get()));
}

void MainWindowTransmitTest::typingAheadJoinsWithoutGap_data() {
    QTest::addColumn<QString>("keys");
    QTest::newRow("one word") << "TEST";
    QTest::newRow("a word gap typed") << "CQ CQ";
}

// Keys typed one by one while the first letter sounds: the audio and the
// keying line carry the text as if it had been sent whole, and PTT stays on.
void MainWindowTransmitTest::typingAheadJoinsWithoutGap() {
    QFETCH(QString, keys);
    constexpr int WPM = 25;
    probe->sendPanel()->setWpm(WPM);
    MonitorRecorder recorder;
    QVERIFY(recorder.start());
    for (const QChar key : keys) {
        type(QString(key));
        QTest::qWait(30);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!active(), 10000);
    QTest::qWait(200);
    const std::vector<float> got = recorder.stop();
    QCOMPARE(ptt->count(), 2);
    QCOMPARE(txChanges->count(), 2);
    double worst = 0;
    const QString mismatch = timelineMismatch(got, keys, WPM, &worst);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    QCOMPARE(QString::fromStdString(decode(got, TONE_HZ)), keys);
    const KeyerTimeline keyed = CwKeyer::buildTimeline(keys, float(WPM), 0.0f);
    QCOMPARE(std::count(log.keys.begin(), log.keys.end(), true),
             std::count_if(keyed.begin(), keyed.end(), [](const KeyerElement& e) { return e.keyDown; }));
    QCOMPARE(line()->text(), QString());
}

// Twenty transmissions one after the other through the window, recorded from
// the sink: each one whole, on the keyer's timeline, with PTT released only
// after its last sample has played.
void MainWindowTransmitTest::twentySendsInARow() {
    constexpr int WPM = 30;
    probe->sendPanel()->setWpm(WPM);
    const QStringList texts = {QStringLiteral("PARIS"), QStringLiteral("CQ CQ"), QStringLiteral("TEST"),
                               QStringLiteral("DE K"), QStringLiteral("QRL"), QStringLiteral("5NN")};
    QElapsedTimer clock;
    clock.start();
    std::vector<qint64> releasedNs;
    // The rig outlives this function (the window closes in cleanup() and
    // unkeys once more): the connection must end with the locals it writes.
    QObject releasesScope;
    connect(probe->rig(), &HamlibController::pttChanged, &releasesScope, [&](bool on) {
        if (!on)
            releasedNs.push_back(clock.nsecsElapsed());
    });
    MonitorRecorder recorder;
    recorder.timeWith(&clock);
    QVERIFY(recorder.start());
    constexpr int SENDS = 20;
    // A send's sound reaches the recording after its start, and all of it
    // before the next one starts: it lies between the two.
    std::vector<size_t> startedAt;
    for (int i = 0; i < SENDS; ++i) {
        startedAt.push_back(recorder.sampleCount());
        window->sendText(texts[i % texts.size()]);
        QVERIFY(probe->rig()->isPttOn());
        QTRY_VERIFY2_WITH_TIMEOUT(!active(), qPrintable(QStringLiteral("send %1: audio %2, keyer %3").arg(i).arg(probe->tx()->isTransmitting()).arg(probe->keyer()->isRunning())), 10000);
    }
    QTest::qWait(300);
    const std::vector<float> got = recorder.stop();
    QCOMPARE(int(releasedNs.size()), SENDS);
    startedAt.push_back(got.size());

    double worstMs = 0, earliestRelease = 1e9, latestRelease = -1e9;
    for (int i = 0; i < SENDS; ++i) {
        const QString& text = texts[i % texts.size()];
        std::vector<float> one(got.begin() + long(startedAt[size_t(i)]), got.begin() + long(startedAt[size_t(i) + 1]));
        size_t lastSound = one.size();
        while (lastSound > 0 && one[lastSound - 1] == 0.0f)
            --lastSound;
        QVERIFY2(lastSound > 0, qPrintable(QStringLiteral("send %1 is silent").arg(i)));
        const QString mismatch = timelineMismatch(one, text, WPM, &worstMs);
        QVERIFY2(mismatch.isEmpty(), qPrintable(QStringLiteral("send %1: %2").arg(i).arg(mismatch)));
        QCOMPARE(QString::fromStdString(decode(one, TONE_HZ)), text);
        const double releaseMs = double(releasedNs[size_t(i)] - recorder.playedAtNs(startedAt[size_t(i)] + lastSound - 1)) / 1e6;
        earliestRelease = std::min(earliestRelease, releaseMs);
        latestRelease = std::max(latestRelease, releaseMs);
    }
    qInfo("worst element error %.3f ms; PTT released %.1f to %.1f ms after the last sample", worstMs,
          earliestRelease, latestRelease);
    // The recorder hears a sample up to its own 10 ms latency late.
    QVERIFY2(earliestRelease > 0.0, qPrintable(QString::number(earliestRelease)));
    QVERIFY2(latestRelease < 400.0, qPrintable(QString::number(latestRelease)));
}

// Only characters the keyer has sent are echoed: an abort mid-word leaves
// the rest out.
void MainWindowTransmitTest::echoShowsWhatWasKeyed() {
    QSignalSpy sentChars(probe->keyer(), &CwKeyer::charSent);
    window->sendText(QStringLiteral("ABORT"));
    QTRY_COMPARE(sentChars.count(), 1);
    window->abortTransmit();
    QTest::qWait(500);
    QString echoed;
    for (QTextBlock block = probe->decodeView()->document()->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().foreground().color().name() == SENT_COLOUR)
                echoed += it.fragment().text();
    QCOMPARE(echoed, QStringLiteral("A"));
}

// One bound for the API and the send line: a longer text is refused whole,
// with a message, and nothing is keyed.
void MainWindowTransmitTest::tooLongTextIsRefused() {
    window->sendText(QString(TxController::MAX_TEXT_CHARS + 1, QLatin1Char('E')));
    QVERIFY(!active());
    QCOMPARE(ptt->count(), 0);
    QCOMPARE(txChanges->count(), 0);
    QVERIFY(log.keys.empty() || !log.lineDown());
    QVERIFY(window->statusBar()->currentMessage().contains(QStringLiteral("too long")));
}

void MainWindowTransmitTest::lineCuts_data() {
    QTest::addColumn<QString>("lineText");
    QTest::addColumn<QString>("after");
    QTest::newRow("blanks and a prosign go together") << "  <AR> K" << " K";
    QTest::newRow("an open bracket alone") << "<A" << "A";
    QTest::newRow("blanks only") << " \t " << "";
}

// The line as it stands when the keyer reports a character loses that
// character from its front.
void MainWindowTransmitTest::lineCuts() {
    QFETCH(QString, lineText);
    type(QStringLiteral("T"));
    probe->sendPanel()->setText(lineText);
    QTRY_VERIFY(line()->text() != lineText);
    QTEST(line()->text(), "after");
    window->abortTransmit();
}

void MainWindowTransmitTest::apiTextLeavesLineAlone() {
    probe->sendPanel()->setText(QStringLiteral("ABC"));
    window->sendText(QStringLiteral("EE"));
    QVERIFY(probe->rig()->isPttOn());
    QTRY_VERIFY_WITH_TIMEOUT(!active(), 5000);
    QCOMPARE(line()->text(), QStringLiteral("ABC"));
    QCOMPARE(txChanges->count(), 2);  // the line's text was not sent after it
    QCOMPARE(ptt->count(), 2);
    QVERIFY(!probe->rig()->isPttOn());
    QCOMPARE(colourOf(QStringLiteral("EE")), SENT_COLOUR);
}

void MainWindowTransmitTest::abortLeavesRestUnsent() {
    type(QStringLiteral("CQ"));
    QTRY_COMPARE(line()->text(), QStringLiteral("Q"));
    QTest::mouseClick(probe->button("abortBtn"), Qt::LeftButton);
    QVERIFY(!probe->tx()->isTransmitting());
    QVERIFY(!probe->keyer()->isRunning());
    QVERIFY(!probe->rig()->isPttOn());
    QVERIFY(!log.lineDown());
    QTest::qWait(1500);
    QCOMPARE(line()->text(), QStringLiteral("Q"));
    QCOMPARE(txChanges->count(), 2);
    QVERIFY(!active());
    // The next edit sends the whole line again.
    type(QStringLiteral("R"));
    QVERIFY(probe->tx()->isTransmitting());
    window->abortTransmit();
}

// Blanks are never reported as sent: sending them would repeat for ever.
void MainWindowTransmitTest::blankLineIsNotSent() {
    type(QStringLiteral(" "));
    QCOMPARE(txChanges->count(), 0);
    QCOMPARE(ptt->count(), 0);
    QVERIFY(!active());
}

void MainWindowTransmitTest::everyEndUnkeys_data() {
    QTest::addColumn<QString>("end");
    QTest::newRow("audio finishes") << "finish";
    QTest::newRow("abort") << "abort";
    QTest::newRow("window closes") << "close";
    QTest::newRow("window destroyed") << "destroy";
    QTest::newRow("audio device fails") << "device";  // last: takes the sink away
}

void MainWindowTransmitTest::everyEndUnkeys() {
    QFETCH(QString, end);
    HamlibController* rig = probe->rig();
    type(QStringLiteral("TTT"));
    QVERIFY(rig->isPttOn());
    QTRY_VERIFY(log.lineDown());
    if (end == QLatin1String("abort")) {
        window->abortTransmit();
    } else if (end == QLatin1String("close")) {
        window->close();
        QVERIFY(!probe->tx()->isTransmitting());
    } else if (end == QLatin1String("destroy")) {
        QSignalSpy released(rig, &HamlibController::pttChanged);
        probe.reset();
        window.reset();
        QVERIFY(!log.lineDown());
        QVERIFY(log.destroyed);
        QVERIFY(released.count() >= 1);
        QCOMPARE(released.last().at(0).toBool(), false);
        return;
    } else if (end == QLatin1String("device")) {
        QVERIFY(sink.unload());
    }
    QTRY_VERIFY_WITH_TIMEOUT(!active(), 10000);
    QVERIFY(!log.lineDown());
    QVERIFY(!rig->isPttOn());
    QCOMPARE(ptt->last().at(0).toBool(), false);
    QVERIFY(!probe->txLabel()->isVisibleTo(window.get()));
}

int main(int argc, char** argv) {
    QTemporaryDir home;  // the window's settings go to a private home folder
    qputenv("HOME", home.path().toLocal8Bit());
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    MainWindowTransmitTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "main_window_transmit_test.moc"
