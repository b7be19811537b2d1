// The window's operating side: a call grabbed from the decode view, the
// memories on the function keys through the send line, the speed keys and
// logging to the ADIF file with the serial number and the duplicate mark.
#include "main_window.h"
#include "qso_bar.h"
#include "qso_log.h"
#include "settings.h"
#include "settings_dialog.h"
#include "window_probe.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>

#include <memory>

// Drives a real MainWindow through its widgets and compares the send line, the QSO bar, the shared
// Settings and the log file on disk with what is expected. Qt Test calls init() before each test
// and each data row, so every row starts with default settings, no log and a fresh window, reached
// through two probe objects. Decoded text goes in one character at a time, and keys and clicks go
// to widgets looked up by object name. Settings is a single object shared by the window and the
// tests, so a test can change the own call or the dial under an open window.
class MainWindowStationProbe {
public:
    explicit MainWindowStationProbe(MainWindow* window) : w(window) {}
    QsoBar* qsoBar() const { return w->qsoBar; }
    bool exportLog(const QString& path) const { return w->exportQsoLog(path); }
    QString onAir() const { return w->onAir; }

private:
    MainWindow* w;
};

class MainWindowStationTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void grab_data();
    void grab();
    void memories_data();
    void memories();
    void memoryDuringATransmissionFollowsIt();
    void speedKeys();
    void logWritesTheFileAndMarksDuplicates();
    void refusedQsoStaysInTheBar();
    void logTakesTheRigsDial();
    void stationPageStoresOwnStation();

private:
    // The object name is the link to the panel's child. findChild() gives null if no child has
    // that name, and the callers use the result unchecked, so renaming the widget means changing
    // the name here as well.
    QLineEdit* sendLine() const {
        return probe->sendPanel()->findChild<QLineEdit*>(QStringLiteral("sendLine"));
    }
    QLineEdit* qsoField(const char* name) const {
        return station->qsoBar()->findChild<QLineEdit*>(QLatin1String(name));
    }
    // Feeds the text as the decoder would, one character per call. toLatin1() turns a character
    // outside Latin-1 into 0, so the texts must stay within that set.
    void showDecoded(const QString& text) {
        for (const QChar c : text)
            probe->decoded(c.toLatin1());
    }
    void doubleClickOn(const QString& word);

    // Members are destroyed in reverse order, so both probes go before the window. The station
    // probe holds a bare pointer to its window, so a test that replaces the window must make new
    // probes too.
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<MainWindowProbe> probe;
    std::unique_ptr<MainWindowStationProbe> station;
};

// The files are removed before load(), so that load() finds none and goes back to the defaults.
// The tests rely on this: the serial number starts at 1, which F6 sends as 001.
void MainWindowStationTest::init() {
    QFile::remove(settingsFilePath());
    QFile::remove(qsoLogFilePath());
    Settings& s = Settings::instance();
    s.load();
    s.wsEnabled = false;
    s.rigPort.clear();  // no rig: the dial setting gives the frequency
    s.dialFreqKhz = 14025.0f;
    s.myCall = QStringLiteral("DL1ABC");
    s.myName = QStringLiteral("JAN");
    window = std::make_unique<MainWindow>();
    probe = std::make_unique<MainWindowProbe>(window.get());
    station = std::make_unique<MainWindowStationProbe>(window.get());
    window->show();
    window->activateWindow();
    // Qt gives keyboard focus within the active window, so the send line is focused after the wait
    // for activation.
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    sendLine()->setFocus();
}

void MainWindowStationTest::cleanup() {
    // A failed check returns from its test before the closing Escape, so a text may still be going
    // out here. It is stopped while the window still exists.
    window->abortTransmit();
    window.reset();
}

// Double-clicks the first place where the word occurs in the decode view, so the text shown must
// not contain it earlier by accident.
void MainWindowStationTest::doubleClickOn(const QString& word) {
    QTextCursor found = probe->decodeView()->document()->find(word);
    QVERIFY2(!found.isNull(), qPrintable(word));
    QTextCursor inside(probe->decodeView()->document());
    // One character past the start puts the click inside the word rather than on its edge with the
    // blank before it. For the single character R this is already the word's end.
    inside.setPosition(found.selectionStart() + 1);
    // cursorRect() gives viewport coordinates, which is why the click goes to the viewport and not
    // to the view itself.
    const QPoint at = probe->decodeView()->cursorRect(inside).center();
    QTest::mouseDClick(probe->decodeView()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

// An empty call means that the double click must leave the bar empty. "OK1AB," must lose its
// comma, while "OK1A?" must not be taken as the shorter OK1A.
void MainWindowStationTest::grab_data() {
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("call");
    QTest::newRow("call") << "K1XYZ" << "K1XYZ";
    QTest::newRow("portable call") << "G4XYZ/P" << "G4XYZ/P";
    QTest::newRow("call before a comma") << "OK1AB," << "OK1AB";
    QTest::newRow("call with an unreadable character") << "OK1A?" << "";
    QTest::newRow("CQ") << "CQ" << "";
    QTest::newRow("report") << "5NN" << "";
    QTest::newRow("single character") << "R" << "";
    QTest::newRow("prosign") << "<SK>" << "";
}

void MainWindowStationTest::grab() {
    QFETCH(QString, word);
    QFETCH(QString, call);
    showDecoded(QStringLiteral("CQ DE W1AW R ") + word + QStringLiteral(" 5NN\n"));
    QSignalSpy grabbed(station->qsoBar(), &QsoBar::callChanged);
    doubleClickOn(word);
    QCOMPARE(station->qsoBar()->call(), call);
    // The bar starts empty, so a grabbed call is one change and must be signalled exactly once. A
    // refused word must not signal at all.
    QCOMPARE(grabbed.count(), call.isEmpty() ? 0 : 1);
}

void MainWindowStationTest::memories_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("myCall");
    QTest::addColumn<QString>("line");     // the send line afterwards
    QTest::addColumn<QString>("message");  // part of the status message
    QTest::newRow("F1 CQ") << int(Qt::Key_F1) << "" << "DL1ABC" << "CQ CQ CQ DE DL1ABC DL1ABC DL1ABC K" << "";
    QTest::newRow("F2 answer") << int(Qt::Key_F2) << "K1XYZ" << "DL1ABC" << "K1XYZ DE DL1ABC DL1ABC K" << "";
    QTest::newRow("F6 exchange with serial") << int(Qt::Key_F6) << "K1XYZ" << "DL1ABC" << "K1XYZ 599 001" << "";
    QTest::newRow("F2 without a call") << int(Qt::Key_F2) << "" << "DL1ABC" << "" << "no call";
    QTest::newRow("F1 without own call") << int(Qt::Key_F1) << "" << "" << "" << "set your call";
}

void MainWindowStationTest::memories() {
    QFETCH(int, key);
    QFETCH(QString, call);
    QFETCH(QString, myCall);
    QFETCH(QString, line);
    QFETCH(QString, message);
    // Set after the window was built, so the memory has to read the own call when the key is
    // pressed.
    Settings::instance().myCall = myCall;
    station->qsoBar()->setCall(call);
    QSignalSpy txChanges(probe->tx(), &TxController::transmittingChanged);
    QTest::keyClick(sendLine(), Qt::Key(key));
    QCOMPARE(sendLine()->text(), line);
    // A row with a message is a refusal: the line stays empty and nothing is keyed. The other rows
    // must be transmitting as soon as the key press returns, since no wait comes between.
    if (!message.isEmpty()) {
        QVERIFY2(window->statusBar()->currentMessage().contains(message),
                 qPrintable(window->statusBar()->currentMessage()));
        QVERIFY(!probe->keyer()->isRunning());
    } else {
        QVERIFY(probe->keyer()->isRunning());  // the send line's own transmission
    }
    QTest::keyClick(sendLine(), Qt::Key_Escape);
    QVERIFY(!probe->keyer()->isRunning());
}

// Pressed while another memory goes out, a memory follows it, as typing
// ahead does.
void MainWindowStationTest::memoryDuringATransmissionFollowsIt() {
    // The top speed keeps the first memory short enough for the second to get its turn within the
    // timeout below.
    probe->sendPanel()->setWpm(100);
    QTest::keyClick(sendLine(), Qt::Key_F5);
    QVERIFY(probe->keyer()->isRunning());
    QTest::keyClick(sendLine(), Qt::Key_F9);
    QCOMPARE(sendLine()->text(), QStringLiteral("QRZ? DE DL1ABC K DL1ABC"));
    // The line holds both texts, but the text on air must become the second one alone. This shows
    // that F9 was queued behind F5 and neither replaced it nor was lost.
    QTRY_COMPARE_WITH_TIMEOUT(station->onAir().trimmed(), QStringLiteral("DL1ABC"), 10000);
    QVERIFY(probe->keyer()->isRunning());
    QTest::keyClick(sendLine(), Qt::Key_Escape);
    QVERIFY(!probe->keyer()->isRunning());
}

// Each press moves the speed by 2 WPM: 20 to 22, then 20 and 18. At the ends the step is cut
// short, so 99 gives 100 instead of 101, and 6 gives 5 instead of 4.
void MainWindowStationTest::speedKeys() {
    probe->sendPanel()->setWpm(20);
    QTest::keyClick(sendLine(), Qt::Key_PageUp);
    QCOMPARE(probe->sendPanel()->wpm(), 22);
    QCOMPARE(Settings::instance().txWpm, 22);
    QTest::keyClick(sendLine(), Qt::Key_PageDown);
    QTest::keyClick(sendLine(), Qt::Key_PageDown);
    QCOMPARE(probe->sendPanel()->wpm(), 18);
    probe->sendPanel()->setWpm(99);
    QTest::keyClick(sendLine(), Qt::Key_PageUp);
    QCOMPARE(probe->sendPanel()->wpm(), 100);  // the send speed's top
    probe->sendPanel()->setWpm(6);
    QTest::keyClick(sendLine(), Qt::Key_PageDown);
    QCOMPARE(probe->sendPanel()->wpm(), 5);
}

void MainWindowStationTest::logWritesTheFileAndMarksDuplicates() {
    showDecoded(QStringLiteral("K1XYZ DE W1AW\n"));
    QTest::keyClicks(qsoField("qsoCall"), QStringLiteral("k1xyz"));
    QTest::keyClicks(qsoField("qsoName"), QStringLiteral("BOB"));
    qsoField("qsoRstReceived")->setText(QStringLiteral("579"));
    QTest::keyClick(sendLine(), Qt::Key_L, Qt::ControlModifier);

    // A second QsoLog reads the file back, so the checks below see what reached the disk and not
    // the window's own copy. The call was typed in lower case and must be stored in capitals; the
    // dial of 14025 kHz becomes 14.025000 MHz.
    QsoLog log;
    QString error;
    QVERIFY2(log.open(qsoLogFilePath(), &error), qPrintable(error));
    QCOMPARE(log.records().size(), 1);
    const AdifRecord& r = log.records().first();
    QCOMPARE(adifValue(r, QStringLiteral("CALL")), QStringLiteral("K1XYZ"));
    QCOMPARE(adifValue(r, QStringLiteral("FREQ")), QStringLiteral("14.025000"));
    QCOMPARE(adifValue(r, QStringLiteral("BAND")), QStringLiteral("20m"));
    QCOMPARE(adifValue(r, QStringLiteral("RST_RCVD")), QStringLiteral("579"));
    QCOMPARE(adifValue(r, QStringLiteral("NAME")), QStringLiteral("BOB"));
    QCOMPARE(adifValue(r, QStringLiteral("STATION_CALLSIGN")), QStringLiteral("DL1ABC"));
    QCOMPARE(adifValue(r, QStringLiteral("QSO_DATE")),
             QDateTime::currentDateTimeUtc().date().toString(QStringLiteral("yyyyMMdd")));
    QCOMPARE(Settings::instance().qsoSerial, 2);
    QCOMPARE(station->qsoBar()->call(), QString());  // ready for the next QSO
    // Logging keeps the transcript; clearing it has a key of its own.
    QVERIFY(probe->decodeView()->transcript().contains(QStringLiteral("K1XYZ DE W1AW")));
    QTest::keyClick(sendLine(), Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(probe->decodeView()->transcript().isEmpty());

    QTest::keyClicks(qsoField("qsoCall"), QStringLiteral("K1XYZ"));
    // The same call on the same band is a duplicate. The band counts as well: with the dial on
    // 7030 kHz the call must no longer be marked.
    QVERIFY(station->qsoBar()->isMarkedDuplicate());
    QVERIFY(qsoField("qsoCall")->toolTip().contains(QStringLiteral("20m")));
    Settings::instance().dialFreqKhz = 7030.0f;  // another band
    // The bar already holds K1XYZ from the typing above. Going through K1XY makes the next
    // setCall() a real change of call, made after the dial has moved.
    station->qsoBar()->setCall(QStringLiteral("K1XY"));
    station->qsoBar()->setCall(QStringLiteral("K1XYZ"));
    QVERIFY(!station->qsoBar()->isMarkedDuplicate());

    const QString exported = QDir::home().filePath(QStringLiteral("export.adi"));
    QVERIFY(station->exportLog(exported));
    QVERIFY(window->statusBar()->currentMessage().contains(QStringLiteral("Exported 1 QSOs")));
    QsoLog copy;
    QVERIFY(copy.open(exported, &error));
    // The export must hold the same records as the log, field for field, and not just the same
    // number of them.
    QCOMPARE(copy.records(), log.records());
    QVERIFY(!station->exportLog(QDir::home().filePath(QStringLiteral("missing/folder/x.adi"))));
    QVERIFY(window->statusBar()->currentMessage().startsWith(QStringLiteral("Export failed")));

    // The serial number goes on in the next session.
    Settings::instance().load();
    QCOMPARE(Settings::instance().qsoSerial, 2);
}

// The Ü lies outside ASCII, the character set of plain ADIF strings. The QSO must be refused as a
// whole: the entry stays for correction, the serial number is not used up and no log file is
// created.
void MainWindowStationTest::refusedQsoStaysInTheBar() {
    station->qsoBar()->setCall(QStringLiteral("K1XYZ"));
    qsoField("qsoName")->setText(QStringLiteral("JÜRGEN"));
    QTest::keyClick(sendLine(), Qt::Key_L, Qt::ControlModifier);
    QVERIFY2(window->statusBar()->currentMessage().contains(QStringLiteral("not logged")),
             qPrintable(window->statusBar()->currentMessage()));
    QCOMPARE(station->qsoBar()->call(), QStringLiteral("K1XYZ"));
    QCOMPARE(Settings::instance().qsoSerial, 1);
    QVERIFY(!QFile::exists(qsoLogFilePath()));
}

void MainWindowStationTest::logTakesTheRigsDial() {
    // The old window goes first, so that the new one is built with the rig settings below. A port
    // must be set because init() cleared it to keep the rig unconnected.
    window.reset();
    Settings& s = Settings::instance();
    s.rigModel = 1;  // Hamlib's dummy rig
    s.rigPort = QStringLiteral("/dev/ttyUSB0");
    window = std::make_unique<MainWindow>();
    probe = std::make_unique<MainWindowProbe>(window.get());
    station = std::make_unique<MainWindowStationProbe>(window.get());
    QTRY_VERIFY_WITH_TIMEOUT(probe->rig()->isConnected(), 15000);  // slow under sanitizers on a busy machine
    // The dial setting still says 14025 kHz, so 7.030500 MHz and 40m in the record can only have
    // come from the rig.
    window->setRadioFrequencyKhz(7030.5);
    station->qsoBar()->setCall(QStringLiteral("K1XYZ"));
    // Logs with the bar's button, where the other tests use Ctrl+L.
    QTest::mouseClick(station->qsoBar()->findChild<QPushButton*>(QStringLiteral("qsoLog")), Qt::LeftButton);

    QsoLog log;
    QString error;
    QVERIFY2(log.open(qsoLogFilePath(), &error), qPrintable(error));
    QCOMPARE(log.records().size(), 1);
    QCOMPARE(adifValue(log.records().first(), QStringLiteral("FREQ")), QStringLiteral("7.030500"));
    QCOMPARE(adifValue(log.records().first(), QStringLiteral("BAND")), QStringLiteral("40m"));
}

void MainWindowStationTest::stationPageStoresOwnStation() {
    // The dialog is never shown: its fields are filled directly, and store() is called as the step
    // that writes them to Settings.
    SettingsDialog dialog(window.get());
    auto* myCall = dialog.findChild<QLineEdit*>(QStringLiteral("myCall"));
    auto* logPath = dialog.findChild<QLineEdit*>(QStringLiteral("qsoLogPath"));
    QVERIFY(myCall && logPath);
    QCOMPARE(myCall->text(), QStringLiteral("DL1ABC"));
    myCall->clear();
    QTest::keyClicks(myCall, QStringLiteral("ok1x y"));  // a blank is no part of a call
    logPath->setText(QStringLiteral("/tmp/contest.adi"));
    dialog.store();
    QCOMPARE(Settings::instance().myCall, QStringLiteral("OK1XY"));
    // The path function must follow the new setting at once, without a restart. No QSO is logged
    // here, so this test writes nothing to that path.
    QCOMPARE(qsoLogFilePath(), QStringLiteral("/tmp/contest.adi"));
}

int main(int argc, char** argv) {
    // Settings and the log live in the home folder: keep them in a private one.
    QTemporaryDir home;
    // HOME must be set before anything asks for a settings or log path. The folder is declared
    // before the application and the test object, so it is removed after both are gone.
    qputenv("HOME", home.path().toLocal8Bit());
    QApplication app(argc, argv);
    // Tests destroy their windows one after another. Without this, closing the last visible window
    // would ask the application to quit while tests remain.
    app.setQuitOnLastWindowClosed(false);
    MainWindowStationTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "main_window_station_test.moc"
