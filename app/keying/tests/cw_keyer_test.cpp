// The hardware keyer: text to timeline, and the timeline played for real
// into a recording output, with the event loop free or held up.
#include "cw_keyer.h"
#include "keyed_timing.h"
#include "recording_output.h"
#include "serial_line_keying.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <sys/ioctl.h>

namespace {
// The line is written from the keyer's own thread against absolute
// deadlines: it keeps to the timeline within its wake-up latency.
constexpr double LINE_TOLERANCE_MS = 2.0;
// The reports reach the event loop queued, so they come as late as it is;
// with every core busy that reaches about 16 ms.
constexpr qint64 REPORT_TOLERANCE_MS = 20;

// Holds the event loop up, as a long paint or a blocking rig call would.
void holdEventLoop(int ms) {
    QElapsedTimer held;
    held.start();
    while (held.elapsed() < ms) {
    }
}

// A serial adapter whose modem lines fail for a while (unplugged and put
// back): requests numbered first to last, counting from 1, return EIO.
class FailingModemControl : public ModemControl {
public:
    FailingModemControl(int first, int last) : first(first), last(last) {}
    int ioctl(int, unsigned long request, int) override {
        ++calls;
        if (calls >= first && calls <= last) {
            errno = EIO;
            return -1;
        }
        lastApplied = request;
        return 0;
    }
    int calls = 0;
    unsigned long lastApplied = 0;

private:
    int first, last;
};

// "m240 s80 m240!": marks, spaces and their lengths; "!" ends a character.
QString describe(const KeyerTimeline& timeline) {
    QStringList parts;
    for (const KeyerElement& e : timeline)
        parts << QStringLiteral("%1%2%3")
                     .arg(QLatin1Char(e.keyDown ? 'm' : 's'))
                     .arg(e.durationMs)
                     .arg(e.endsChar ? QStringLiteral("!") : QString());
    return parts.join(u' ');
}

// Everything the keyer reports, in order: "1"/"0" key states, "c" for
// charSent, "f" for keyingFinished, each with its time.
struct EventLog {
    // Runs parallel to timesNs: add appends to both, so one index serves for an event and its
    // time.
    QStringList events;
    std::vector<qint64> timesNs;
    QElapsedTimer clock;

    // Kept for the destructor. The lambdas capture this, so a connection that outlived the log
    // would write into a destroyed object.
    std::vector<QMetaObject::Connection> connections;

    explicit EventLog(CwKeyer& keyer) {
        clock.start();
        connections = {
            QObject::connect(&keyer, &CwKeyer::keyStateChanged,
                             [this](bool down) { add(down ? QStringLiteral("1") : QStringLiteral("0")); }),
            QObject::connect(&keyer, &CwKeyer::charSent, [this] { add(QStringLiteral("c")); }),
            QObject::connect(&keyer, &CwKeyer::keyingFinished, [this] { add(QStringLiteral("f")); }),
        };
    }
    // The keyer outlives the log and still reports its key-up when destroyed.
    ~EventLog() {
        for (const QMetaObject::Connection& c : connections)
            QObject::disconnect(c);
    }
    void add(const QString& event) {
        events << event;
        timesNs.push_back(clock.nsecsElapsed());
    }
    QString sequence() const { return events.join(QString()); }
};

// A keyer on an open recording output.
struct RecordedKeyer {
    OutputLog line;  // outlives the keyer, which writes to it until it dies
    CwKeyer keyer;

    RecordedKeyer() {
        keyer.setOutput(std::make_unique<RecordingOutput>(line));
        keyer.openOutput();
    }
};

// The ways a text can be cut short, each used by one row of everyStopLeavesKeyUp.
enum class Stop { Abort, CloseOutput, NewOutput, DestroyKeyer, AbortFromCharSent };
}
Q_DECLARE_METATYPE(Stop)

class CwKeyerTest : public QObject {
    Q_OBJECT
private slots:
    void timeline_data();
    void timeline();
    void playsTimeline_data();
    void playsTimeline();
    void lineKeepsTimeWhileEventLoopIsHeld();
    void abortDropsReportsStillQueued();
    void nothingSendableOnlyKeysUp_data();
    void nothingSendableOnlyKeysUp();
    void everyStopLeavesKeyUp_data();
    void everyStopLeavesKeyUp();
    void lineFailuresDoNotStopKeying();
    void sendAfterAbortStartsAfresh();
    void runsWithoutOpenOutput();
};

void CwKeyerTest::timeline_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<float>("wpm");
    QTest::addColumn<float>("fw");
    QTest::addColumn<QString>("expected");

    // At 20 WPM a dit is 1200 / 20 = 60 ms, so a dah is 180, a character gap 180 and a word gap
    // 420.
    const QString e = QStringLiteral("m60!");
    const QString ee = QStringLiteral("m60! s180 m60!");
    const QString eWordE = QStringLiteral("m60! s420 m60!");
    const QString aThenB = QStringLiteral("m60 s60 m180! s180 m180 s60 m60 s60 m60 s60 m60!");
    const QString ar = QStringLiteral("m60 s60 m180 s60 m60 s60 m180 s60 m60!");

    QTest::newRow("K at 15 WPM") << "K" << 15.0f << 0.0f << "m240 s80 m80 s80 m240!";
    QTest::newRow("EE") << "EE" << 20.0f << 0.0f << ee;
    QTest::newRow("E blank E") << "E E" << 20.0f << 0.0f << eWordE;
    QTest::newRow("E three blanks E") << "E   E" << 20.0f << 0.0f << eWordE;
    QTest::newRow("tab and line breaks separate words") << "E\t\r\nE" << 20.0f << 0.0f << eWordE;
    QTest::newRow("leading blank") << " E" << 20.0f << 0.0f << e;
    QTest::newRow("trailing blank adds nothing") << "E " << 20.0f << 0.0f << e;
    QTest::newRow("lower case") << "e" << 20.0f << 0.0f << e;
    QTest::newRow("<ar>") << "<ar>" << 20.0f << 0.0f << ar;
    QTest::newRow("<AR>") << "<AR>" << 20.0f << 0.0f << ar;
    QTest::newRow("<CL>, the longest prosign")
        << "<CL>" << 20.0f << 0.0f << "m180 s60 m60 s60 m180 s60 m60 s60 m60 s60 m180 s60 m60 s60 m60!";
    // The bracketed name is consumed whole, so the two E stand as neighbours: 180 ms between them,
    // neither a word gap nor the letters X.
    QTest::newRow("unknown prosign leaves a char gap") << "E<XX>E" << 20.0f << 0.0f << ee;
    QTest::newRow("lone < is dropped") << "A<B" << 20.0f << 0.0f << aThenB;
    QTest::newRow("< as the last character") << "E<" << 20.0f << 0.0f << e;
    QTest::newRow("unlisted character leaves no trace") << "A#B" << 20.0f << 0.0f << aThenB;
    QTest::newRow("character beyond Latin-1") << QStringLiteral("E\u0436E") << 20.0f << 0.0f << ee;
    QTest::newRow("unlisted between blanks: word gap")
        << "A # B" << 20.0f << 0.0f << "m60 s60 m180! s420 m180 s60 m60 s60 m60 s60 m60!";
    QTest::newRow("punctuation") << "/@" << 20.0f << 0.0f
        << "m180 s60 m60 s60 m60 s60 m180 s60 m60! s180 m60 s60 m180 s60 m180 s60 m60 s60 m180 s60 m60!";
    // A dit is 92.3 ms and three are 276.9. Rounding each alone gives 92 and 277; tripling the
    // rounded dit would give 276.
    QTest::newRow("13 WPM rounds each interval on its own") << "TE" << 13.0f << 0.0f << "m277! s277 m92!";
    QTest::newRow("speed 0 is 1 WPM") << "EE" << 0.0f << 0.0f << "m1200! s3600 m1200!";
    QTest::newRow("negative speed is 1 WPM") << "E" << -5.0f << 0.0f << "m1200!";
    QTest::newRow("Farnsworth 10 at 20 WPM") << "EE E" << 20.0f << 10.0f << "m60! s654 m60! s1525 m60!";
    QTest::newRow("Farnsworth at the character speed") << "EE E" << 20.0f << 20.0f << "m60! s180 m60! s420 m60!";
    QTest::newRow("Farnsworth above the character speed") << "EE E" << 20.0f << 25.0f << "m60! s180 m60! s420 m60!";
    QTest::newRow("empty") << "" << 20.0f << 0.0f << "";
    QTest::newRow("blanks only") << "   " << 20.0f << 0.0f << "";
    QTest::newRow("unsendable only") << "###" << 20.0f << 0.0f << "";
}

void CwKeyerTest::timeline() {
    QFETCH(QString, text);
    QFETCH(float, wpm);
    QFETCH(float, fw);
    QFETCH(QString, expected);
    QCOMPARE(describe(CwKeyer::buildTimeline(text, wpm, fw)), expected);
}

void CwKeyerTest::playsTimeline_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<float>("wpm");
    QTest::addColumn<QString>("events");
    QTest::newRow("K at 15 WPM") << "K" << 15.0f << "10101c0f";
    QTest::newRow("three characters and a word") << "EE T" << 20.0f << "1c01c01c0f";
}

void CwKeyerTest::playsTimeline() {
    QFETCH(QString, text);
    QFETCH(float, wpm);
    QFETCH(QString, events);

    RecordedKeyer recorded;
    OutputLog& line = recorded.line;
    CwKeyer& keyer = recorded.keyer;
    EventLog log(keyer);
    log.clock = line.clock;  // reports and line changes on one time scale
    QSignalSpy finished(&keyer, &CwKeyer::keyingFinished);
    keyer.send(text, wpm, 0.0f);
    QVERIFY(keyer.isRunning());
    QVERIFY(finished.wait(5000));
    QVERIFY(!keyer.isRunning());

    // The abort inside send reports the key up first.
    QCOMPARE(log.sequence(), QStringLiteral("0") + events);

    // The line: every change in its place on the timeline, measured from the
    // first mark, so lateness cannot add up along the text; then key-up.
    const KeyerTimeline timeline = CwKeyer::buildTimeline(text, wpm, 0.0f);
    const KeyedTiming timing = keyedTiming(line, timeline);
    QVERIFY2(timing.mismatch.isEmpty(), qPrintable(timing.mismatch));
    QVERIFY2(timing.maxAbsErrorMs() <= LINE_TOLERANCE_MS, qPrintable(timing.firstBeyond(LINE_TOLERANCE_MS)));
    QCOMPARE(line.keys.size(), timeline.size() + 2);
    QVERIFY(!line.lineDown());

    // The reports follow, through the event loop: each key change and each
    // charSent no earlier than due. Due is counted from the line's own first
    // mark: the first report may itself wait in the event loop, and counted
    // from it, a later, punctual one would look early.
    const auto firstMark = std::find(line.keys.begin(), line.keys.end(), true);
    const qint64 startNs = line.keyTimesNs[size_t(firstMark - line.keys.begin())];
    double dueMs = 0;
    size_t event = 1;
    for (const KeyerElement& element : timeline) {
        QCOMPARE(log.events[event], element.keyDown ? QStringLiteral("1") : QStringLiteral("0"));
        const double atMs = double(log.timesNs[event] - startNs) / 1e6;
        QVERIFY2(atMs >= dueMs - LINE_TOLERANCE_MS && atMs <= dueMs + REPORT_TOLERANCE_MS,
                 qPrintable(QStringLiteral("element %1 at %2 ms, due %3 ms").arg(event).arg(atMs).arg(dueMs)));
        dueMs += double(element.durationMs);
        ++event;
        if (element.endsChar) {
            const double sentMs = double(log.timesNs[event] - startNs) / 1e6;
            QVERIFY2(sentMs >= dueMs - LINE_TOLERANCE_MS && sentMs <= dueMs + REPORT_TOLERANCE_MS,
                     qPrintable(QStringLiteral("charSent at %1 ms, due %2 ms").arg(sentMs).arg(dueMs)));
            ++event;
        }
    }
}

// The event loop stops for longer than the whole text: the line keys it all
// on time regardless, and the reports, isRunning included, catch up after.
void CwKeyerTest::lineKeepsTimeWhileEventLoopIsHeld() {
    RecordedKeyer recorded;
    OutputLog& line = recorded.line;
    CwKeyer& keyer = recorded.keyer;
    EventLog log(keyer);
    QSignalSpy finished(&keyer, &CwKeyer::keyingFinished);
    const QString text = QStringLiteral("EI");  // 420 ms at 20 WPM
    keyer.send(text, 20.0f, 0.0f);
    holdEventLoop(600);

    const KeyerTimeline timeline = CwKeyer::buildTimeline(text, 20.0f, 0.0f);
    const KeyedTiming timing = keyedTiming(line, timeline);
    QVERIFY2(timing.mismatch.isEmpty(), qPrintable(timing.mismatch));
    QVERIFY2(timing.maxAbsErrorMs() <= LINE_TOLERANCE_MS, qPrintable(timing.firstBeyond(LINE_TOLERANCE_MS)));
    QVERIFY(!line.lineDown());
    // Nothing reported yet, so the owner still sees the text going out.
    QVERIFY(keyer.isRunning());
    QCOMPARE(log.sequence(), QStringLiteral("0"));

    QVERIFY(finished.wait(1000));
    QVERIFY(!keyer.isRunning());
    QCOMPARE(log.sequence(), QStringLiteral("01c0101c0f"));
}

// Reports of a text aborted before the event loop took them are dropped: they
// would cut characters of the next text from the send line.
void CwKeyerTest::abortDropsReportsStillQueued() {
    RecordedKeyer recorded;
    OutputLog& line = recorded.line;
    CwKeyer& keyer = recorded.keyer;
    EventLog log(keyer);
    QSignalSpy finished(&keyer, &CwKeyer::keyingFinished);
    keyer.send(QStringLiteral("EEEEEE"), 20.0f, 0.0f);
    holdEventLoop(400);  // two characters keyed, their reports queued
    keyer.send(QStringLiteral("T"), 20.0f, 0.0f);
    QVERIFY(finished.wait(1000));
    QTest::qWait(100);
    QCOMPARE(log.sequence(), QStringLiteral("001c0f"));
    QCOMPARE(finished.count(), 1);
    // After the abort's key-up the line carried T alone.
    QCOMPARE(std::vector<bool>(line.keys.end() - 3, line.keys.end()), (std::vector<bool>{false, true, false}));
}

void CwKeyerTest::nothingSendableOnlyKeysUp_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << "";
    QTest::newRow("blanks") << "  \t ";
    QTest::newRow("unsendable") << "###";
}

void CwKeyerTest::nothingSendableOnlyKeysUp() {
    QFETCH(QString, text);
    CwKeyer keyer;
    EventLog log(keyer);
    keyer.send(text, 20.0f, 0.0f);
    QVERIFY(!keyer.isRunning());
    // Gives a stray key change or finish signal time to show; the log must still hold just the
    // key-up, without f.
    QTest::qWait(50);
    QCOMPARE(log.sequence(), QStringLiteral("0"));
}

void CwKeyerTest::everyStopLeavesKeyUp_data() {
    QTest::addColumn<Stop>("stop");
    // An abort leaves the output open for the next text; closing, replacing or destroying must
    // also close it.
    QTest::addColumn<bool>("outputClosed");
    QTest::newRow("abort") << Stop::Abort << false;
    QTest::newRow("close output") << Stop::CloseOutput << true;
    QTest::newRow("new output while sending") << Stop::NewOutput << true;
    QTest::newRow("keyer destroyed, as when the window closes") << Stop::DestroyKeyer << true;
    QTest::newRow("abort from a charSent slot") << Stop::AbortFromCharSent << false;
}

void CwKeyerTest::everyStopLeavesKeyUp() {
    QFETCH(Stop, stop);
    QFETCH(bool, outputClosed);

    OutputLog line;
    OutputLog fresh;  // the replacement output's; declared first so it outlives the keyer
    auto keyer = std::make_unique<CwKeyer>();
    keyer->setOutput(std::make_unique<RecordingOutput>(line));
    QVERIFY(keyer->openOutput());
    QSignalSpy finished(keyer.get(), &CwKeyer::keyingFinished);
    QSignalSpy states(keyer.get(), &CwKeyer::keyStateChanged);
    // "TT" at 20 WPM: a 180 ms dah, a gap, another dah.
    if (stop == Stop::AbortFromCharSent) {
        // Calls abort from inside the keyer's own signal, with the second T still to play: the
        // keyer must cope with being stopped in the middle of its own step.
        connect(keyer.get(), &CwKeyer::charSent, keyer.get(), &CwKeyer::abort);
        keyer->send(QStringLiteral("TT"), 20.0f, 0.0f);
        QTRY_VERIFY_WITH_TIMEOUT(!keyer->isRunning(), 2000);
    } else {
        keyer->send(QStringLiteral("TT"), 20.0f, 0.0f);
        // 60 ms falls well inside the first dah of 180 ms, even with the wake-up latency noted
        // above.
        QTest::qWait(60);
        QVERIFY(line.lineDown());  // in the middle of the first dah
        switch (stop) {
        case Stop::Abort: keyer->abort(); break;
        case Stop::CloseOutput: keyer->closeOutput(); break;
        // Replacing must key up and close the old output; fresh is not opened here and must record
        // nothing.
        case Stop::NewOutput: keyer->setOutput(std::make_unique<RecordingOutput>(fresh)); break;
        case Stop::DestroyKeyer: keyer.reset(); break;
        case Stop::AbortFromCharSent: break;
        }
        QVERIFY(fresh.keys.empty());
    }
    QVERIFY(!line.lineDown());
    QCOMPARE(line.open, !outputClosed);
    // The keyer is gone after DestroyKeyer; the checks on the line and on the finished count still
    // apply without it.
    if (keyer) {
        QVERIFY(!keyer->isRunning());
        QCOMPARE(states.last().first().toBool(), false);
    }
    // Nothing more is keyed and the text does not report itself finished.
    const size_t keyed = line.keys.size();
    // Longer than what is left: TT takes 180 + 180 + 180 = 540 ms and at least 60 have passed, so
    // leftover keying would show up.
    QTest::qWait(500);
    QCOMPARE(line.keys.size(), keyed);
    QCOMPARE(finished.count(), 0);
}

void CwKeyerTest::lineFailuresDoNotStopKeying() {
    QTemporaryFile port;  // any openable node will do; the lines go to the seam
    QVERIFY(port.open());
    // Fails on the second to the fourth request: the key-up of the keyer's
    // start, the first mark and its end.
    FailingModemControl lines(2, 4);
    CwKeyer keyer;
    keyer.setOutput(std::make_unique<SerialLineKeying>(port.fileName(), false, false, -1, lines));
    QVERIFY(keyer.openOutput());
    QSignalSpy finished(&keyer, &CwKeyer::keyingFinished);
    QElapsedTimer clock;
    clock.start();
    keyer.send(QStringLiteral("EE"), 20.0f, 0.0f);
    QVERIFY(finished.wait(2000));
    QVERIFY(clock.elapsed() >= 300);  // the whole timeline, not cut short
    // Open, abort, two marks with their ends: every request was made and the
    // last one that reached the line dropped it.
    QCOMPARE(lines.calls, 6);
    QCOMPARE(lines.lastApplied, static_cast<unsigned long>(TIOCMBIC));
}

void CwKeyerTest::sendAfterAbortStartsAfresh() {
    RecordedKeyer recorded;
    OutputLog& line = recorded.line;
    CwKeyer& keyer = recorded.keyer;
    QSignalSpy finished(&keyer, &CwKeyer::keyingFinished);
    keyer.send(QStringLiteral("TTT"), 20.0f, 0.0f);
    QTest::qWait(30);
    const size_t before = line.keyCount();  // inside the first dah
    keyer.send(QStringLiteral("E"), 20.0f, 0.0f);
    QVERIFY(finished.wait(2000));
    // Key up from the abort, the one dit of E, key up at the end.
    QCOMPARE(std::vector<bool>(line.keys.begin() + long(before), line.keys.end()),
             (std::vector<bool>{false, true, false}));
    QTest::qWait(300);
    QCOMPARE(finished.count(), 1);
}

void CwKeyerTest::runsWithoutOpenOutput() {
    CwKeyer keyer;
    QString error;
    // Before setOutput there is nothing to open, and the message has to come from the keyer
    // itself.
    QVERIFY(!keyer.openOutput(&error));
    QCOMPARE(error, QStringLiteral("No keying output configured"));

    OutputLog line;
    // With false the recording output refuses to open, and its own message has to come through the
    // keyer.
    keyer.setOutput(std::make_unique<RecordingOutput>(line, false));
    QVERIFY(!keyer.openOutput(&error));
    QCOMPARE(error, QStringLiteral("refused by the test"));
    QVERIFY(!keyer.hasOpenOutput());

    // The timeline still runs with all its signals; nothing is keyed.
    EventLog log(keyer);
    QSignalSpy finished(&keyer, &CwKeyer::keyingFinished);
    keyer.send(QStringLiteral("EE"), 20.0f, 0.0f);
    QVERIFY(finished.wait(2000));
    // The leading 0 comes from the abort inside send; the two characters then follow as they would
    // with an open output.
    QCOMPARE(log.sequence(), QStringLiteral("01c01c0f"));
    QVERIFY(line.keys.empty());
}

// Supplies main with an application object, which the event loops behind the waits need. The moc
// output is included after it because the Q_OBJECT class is declared in a .cpp.
QTEST_MAIN(CwKeyerTest)
#include "cw_keyer_test.moc"
