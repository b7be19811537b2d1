// The window's transmit flow with real audio (a private PulseAudio server),
// Hamlib's dummy rig keyed by rig command, and a recording keying output.
#include "main_window.h"
#include "recording_output.h"
#include "settings.h"
#include "transmit_sink.h"
#include "window_probe.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>

#include <memory>

class MainWindowTransmitTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void typedTextGoesOutAndTheRestFollows();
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

// C goes out at once with PTT keyed; Q typed meanwhile waits; C reported
// leaves Q; the end of C's transmission sends Q.
void MainWindowTransmitTest::typedTextGoesOutAndTheRestFollows() {
    type(QStringLiteral("C"));
    QVERIFY(probe->tx()->isTransmitting());
    QVERIFY(probe->rig()->isPttOn());
    QVERIFY(probe->txLabel()->isVisibleTo(window.get()));
    QCOMPARE(probe->txLabel()->text(), QStringLiteral("TX"));
    QVERIFY(log.lineDown());
    type(QStringLiteral("Q"));
    QCOMPARE(line()->text(), QStringLiteral("CQ"));
    QCOMPARE(txChanges->count(), 1);  // Q is not sent yet
    QTRY_COMPARE(line()->text(), QStringLiteral("Q"));
    QCOMPARE(colourOf(QStringLiteral("C")), QStringLiteral("#7fbf7f"));
    // C's end sends Q from inside its own report, so Q's start is counted first.
    QTRY_COMPARE_WITH_TIMEOUT(txChanges->count(), 3, 5000);
    QVERIFY(probe->tx()->isTransmitting());
    QVERIFY(probe->rig()->isPttOn());
    QTRY_COMPARE_WITH_TIMEOUT(line()->text(), QString(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!active(), 5000);
    QVERIFY(probe->decodeView()->toPlainText().contains(QStringLiteral("CQ")));
    QCOMPARE(ptt->count(), 4);  // keyed and released around C, then around Q
    for (int i = 0; i < 4; ++i)
        QCOMPARE(ptt->at(i).at(0).toBool(), i % 2 == 0);
    QVERIFY(!probe->rig()->isPttOn());
    QVERIFY(!log.lineDown());
    QVERIFY(!probe->txLabel()->isVisibleTo(window.get()));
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
    QCOMPARE(colourOf(QStringLiteral("EE")), QStringLiteral("#7fbf7f"));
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
