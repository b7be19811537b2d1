// The main window's rig wiring against a real rigctld: the status label,
// the reconnect policy and the rig-assisted tuning.
#include "decoder_controller.h"
#include "hamlib_controller.h"
#include "main_window.h"
#include "radio_setup_dialog.h"
#include "rigctld_runner.h"
#include "send_panel.h"
#include "settings.h"
#include "waterfall_widget.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cmath>
#include <memory>
#include <vector>

class MainWindowRigProbe {
public:
    explicit MainWindowRigProbe(MainWindow* window) : w(window) {}
    HamlibController* rig() const { return w->rig; }
    QTimer* retryTimer() const { return w->rigRetryTimer; }
    QString rigLabel() const { return w->rigLabel->text(); }
    QString freqLabel() const { return w->freqLabel->text(); }
    SendPanel* sendPanel() const { return w->sendPanel; }
    WaterfallWidget* waterfall() const { return w->waterfall; }
    DecoderController* decoder() const { return w->decoder; }
    void click(float hz) { w->onFrequencyClicked(hz); }
    void centerOnSignal() { w->centerOnSignal(); }
    // decoder_freq_hz of the API's status.
    float reportedDecoderHz() const { return w->decoderFrequency(); }
    // A second of capture, after which the decoder reports the tone it is on.
    float decodedToneHz() {
        // A little over a second: the status is published once per second
        // of internal audio, which the rate converter's delay holds back.
        const std::vector<float> silence(52800, 0.0f);
        w->onCapturedBlock(silence.data(), int(silence.size()), 48000.0f);
        return w->decoder->frequencyHz();
    }

private:
    MainWindow* w;
};

class MainWindowRigTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void connectsFromEventLoopAndShowsDial();
    void firstStartConnectsNoRig();
    void rigAssistedTuning_data();
    void rigAssistedTuning();
    void decoderFrequencyLeavesRigAlone();
    void dummyRigLeavesClicksToDecoder();
    void apiTunesAndKeysRig();
    void disconnectRetriesOnlyWithPort_data();
    void disconnectRetriesOnlyWithPort();
    void lostRigIsRetriedUntilRigctldReturns();
    void rigMenuOpensSetup();

private:
    // Returns without running the event loop, so the rig is not connected yet when a test goes on
    // from here.
    void openWindow() {
        window = std::make_unique<MainWindow>();
        probe = std::make_unique<MainWindowRigProbe>(window.get());
        window->show();
    }
    // On a timeout QTRY_VERIFY returns from this helper only. The calling test is already marked
    // as failed but its body still runs on.
    void openConnectedWindow() {
        openWindow();
        QTRY_VERIFY(probe->rig()->isConnected());
    }

    RigctldRunner rigctld;
    std::unique_ptr<QTemporaryDir> workDir;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<MainWindowRigProbe> probe;
};

void MainWindowRigTest::init() {
    workDir = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir::setCurrent(workDir->path()));
    START_RIGCTLD_OR_SKIP(rigctld);
    // With the file gone, load() gives the defaults, and the values below then override them in
    // memory.
    QFile::remove(settingsFilePath());
    Settings& s = Settings::instance();
    s.load();
    // Model 2 is Hamlib's network rig, which talks to rigctld at the address given as its port.
    s.rigModel = 2;
    s.rigPort = rigctld.address();
    s.rigPttType = RigPttCat;
}

// The window goes before rigctld stops, so it disconnects from a live server and does not start
// its lost-connection handling during teardown.
void MainWindowRigTest::cleanup() {
    probe.reset();
    window.reset();
    rigctld.stop();
    QDir::setCurrent(QDir::tempPath());
    workDir.reset();
}

void MainWindowRigTest::connectsFromEventLoopAndShowsDial() {
    openWindow();
    QVERIFY(!probe->rig()->isConnected());  // the window shows first
    QCOMPARE(probe->rigLabel(), QStringLiteral("Rig: —"));
    QTRY_VERIFY(probe->rig()->isConnected());
    // Read right after the connection is seen, before the event loop runs again and the dial
    // replaces this text.
    QCOMPARE(probe->rigLabel(), QStringLiteral("Rig: connected (2)"));
    QTRY_COMPARE(probe->rigLabel(), QStringLiteral("Rig: 145000.0 kHz"));
    // The dial is turned behind the window's back, so the label can follow only if the window
    // keeps asking the rig. 7030040 Hz is 7030.04 kHz, shown with one decimal as 7030.0.
    QCOMPARE(rigctld.command("F 7030040"), QStringLiteral("RPRT 0"));
    QTRY_COMPARE(probe->rigLabel(), QStringLiteral("Rig: 7030.0 kHz"));
}

// Without settings nothing is connected, not even Hamlib's dummy rig, until
// the user chooses a rig.
void MainWindowRigTest::firstStartConnectsNoRig() {
    Settings::instance().load();  // no file: the defaults
    openWindow();
    QTest::qWait(300);  // the queued first connection has had its turn
    QVERIFY(!probe->rig()->isConnected());
    QCOMPARE(probe->rigLabel(), QStringLiteral("Rig: —"));
    QVERIFY(!probe->retryTimer()->isActive());
}

void MainWindowRigTest::rigAssistedTuning_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("centre");
    QTest::addColumn<float>("signalHz");
    QTest::addColumn<float>("toneHz");
    QTest::addColumn<QString>("rigAfter");
    QTest::addColumn<float>("decoderHz");
    // The signal moves onto the send tone, and the decoder with it: up for
    // an upper sideband, down for a lower one.
    QTest::newRow("CW, click above the tone") << "CW" << false << 1000.0f << 800.0f << "7030200" << 800.0f;
    QTest::newRow("CW-R, click above the tone") << "CWR" << false << 1000.0f << 800.0f << "7029800" << 800.0f;
    QTest::newRow("USB") << "USB" << false << 650.0f << 600.0f << "7030050" << 600.0f;
    QTest::newRow("LSB") << "LSB" << false << 650.0f << 600.0f << "7029950" << 600.0f;
    QTest::newRow("data on USB, below the tone") << "PKTUSB" << false << 580.5f << 600.0f << "7029981" << 600.0f;
    QTest::newRow("data on LSB, below the tone") << "PKTLSB" << false << 580.5f << 600.0f << "7030019" << 600.0f;
    // No sideband: the rig stays, the decoder goes to the signal.
    QTest::newRow("FM leaves the rig") << "FM" << false << 650.0f << 600.0f << "7030000" << 650.0f;
    QTest::newRow("centre, CW") << "CW" << true << 700.0f << 600.0f << "7030100" << 600.0f;
    QTest::newRow("centre, CW-R") << "CWR" << true << 700.0f << 600.0f << "7029900" << 600.0f;
}

void MainWindowRigTest::rigAssistedTuning() {
    QFETCH(QString, mode);
    QFETCH(bool, centre);
    QFETCH(float, signalHz);
    QFETCH(float, toneHz);
    QFETCH(float, decoderHz);
    QCOMPARE(rigctld.command("F 7030000"), QStringLiteral("RPRT 0"));
    QCOMPARE(rigctld.command(QStringLiteral("M %1 500").arg(mode)), QStringLiteral("RPRT 0"));
    openConnectedWindow();
    probe->sendPanel()->setToneHz(toneHz);
    if (centre) {
        probe->waterfall()->setRxFreq(signalHz);
        probe->centerOnSignal();
    } else {
        probe->click(signalHz);
    }
    QTEST(rigctld.command("f"), "rigAfter");
    QCOMPARE(probe->waterfall()->rxHz(), decoderHz);
    const QString label = QStringLiteral("Freq: %1 Hz (locked)").arg(static_cast<int>(decoderHz));
    QCOMPARE(probe->freqLabel(), label);
    // What the API reports is what the status bar shows, at once and after
    // the decoder has published its own status.
    QCOMPARE(probe->reportedDecoderHz(), decoderHz);
    QCOMPARE(probe->decodedToneHz(), decoderHz);
    QCOMPARE(probe->reportedDecoderHz(), decoderHz);
    QCOMPARE(probe->freqLabel(), label);
    QCOMPARE(Settings::instance().toneFreqHz, 800.0f);  // the receive tone setting is untouched
}

// The API's direct tuning is the decoder's alone, rig or not.
void MainWindowRigTest::decoderFrequencyLeavesRigAlone() {
    QCOMPARE(rigctld.command("F 7030000"), QStringLiteral("RPRT 0"));
    openConnectedWindow();
    window->setDecoderFrequency(700.0f);
    QCOMPARE(rigctld.command("f"), QStringLiteral("7030000"));
    QCOMPARE(probe->freqLabel(), QStringLiteral("Freq: 700 Hz (locked)"));
    QCOMPARE(probe->decodedToneHz(), 700.0f);
}

// The defaults connect Hamlib's dummy rig, which has no radio behind it: a
// click must still tune the decoder to the clicked signal.
void MainWindowRigTest::dummyRigLeavesClicksToDecoder() {
    Settings& s = Settings::instance();
    s.rigModel = 1;
    // The dummy rig drives no serial port, so this device need not exist for the connection to
    // succeed.
    s.rigPort = QStringLiteral("/dev/ttyUSB0");
    openConnectedWindow();
    const qint64 dialBefore = probe->rig()->frequencyHz();
    // The send tone is set apart from the clicked 650 Hz. Had the click been handled as
    // rig-assisted tuning, the decoder would end up on 600.
    probe->sendPanel()->setToneHz(600.0f);
    probe->click(650.0f);
    QCOMPARE(probe->rig()->frequencyHz(), dialBefore);
    QCOMPARE(probe->freqLabel(), QStringLiteral("Freq: 650 Hz (locked)"));
    QCOMPARE(probe->decodedToneHz(), 650.0f);
    // Centring must hold back in the same way: neither the dial nor the decoder moves.
    probe->centerOnSignal();
    QCOMPARE(probe->rig()->frequencyHz(), dialBefore);
    QCOMPARE(probe->decodedToneHz(), 650.0f);
}

void MainWindowRigTest::apiTunesAndKeysRig() {
    openConnectedWindow();
    // 10106.25 kHz is 10106250 Hz, so the quarter kilohertz has to survive the conversion.
    window->setRadioFrequencyKhz(10106.25);
    QCOMPARE(rigctld.command("f"), QStringLiteral("10106250"));
    // Neither value fits an integer number of hertz, and converting one that does not is undefined
    // in C++. Both have to be dropped, leaving the last good dial.
    window->setRadioFrequencyKhz(std::nan(""));
    window->setRadioFrequencyKhz(1.0e300);
    QCOMPARE(rigctld.command("f"), QStringLiteral("10106250"));
    // Reaches rigctld because init() chose CAT keying; its "t" command then reports the state.
    window->setRadioPtt(true);
    QCOMPARE(rigctld.command("t"), QStringLiteral("1"));
    window->setRadioPtt(false);
    QCOMPARE(rigctld.command("t"), QStringLiteral("0"));
}

void MainWindowRigTest::disconnectRetriesOnlyWithPort_data() {
    QTest::addColumn<bool>("keepPort");
    QTest::newRow("port set: retried every 15 s") << true;
    QTest::newRow("no port: left alone") << false;
}

void MainWindowRigTest::disconnectRetriesOnlyWithPort() {
    QFETCH(bool, keepPort);
    openConnectedWindow();
    QVERIFY(!probe->retryTimer()->isActive());
    // Cleared after connecting but before disconnecting: the choice to retry rests on the port
    // setting at the moment of the disconnect.
    if (!keepPort)
        Settings::instance().rigPort.clear();
    window->disconnectRadio();
    QCOMPARE(probe->rigLabel(), QStringLiteral("Rig: —"));
    QCOMPARE(probe->retryTimer()->isActive(), keepPort);
    QCOMPARE(probe->retryTimer()->interval(), 15000);
}

void MainWindowRigTest::lostRigIsRetriedUntilRigctldReturns() {
    openConnectedWindow();
    QTRY_COMPARE(probe->rigLabel(), QStringLiteral("Rig: 145000.0 kHz"));
    QSignalSpy errors(probe->rig(), &HamlibController::error);
    rigctld.stop();
    // Gets longer than the default wait, as one failed request is not enough: the controller gives
    // up after repeated errors.
    QTRY_VERIFY_WITH_TIMEOUT(!probe->rig()->isConnected(), 8000);
    QCOMPARE(errors.last().at(0).toString(),
             QStringLiteral("Radio connection lost — disconnecting after repeated errors"));
    QCOMPARE(probe->rigLabel(), QStringLiteral("Rig: —"));
    QVERIFY(probe->retryTimer()->isActive());
    QCOMPARE(probe->retryTimer()->interval(), 15000);

    // Rather than waiting 15 s a time: a retry while rigctld is away fails
    // and the timer goes on.
    probe->retryTimer()->setInterval(200);
    // Taken after the loss was reported, so any further error comes from a retry.
    const int errorsBefore = int(errors.count());
    QTRY_VERIFY(errors.count() > errorsBefore);
    QCOMPARE(probe->rigLabel(), QStringLiteral("Rig: error"));
    QVERIFY(probe->retryTimer()->isActive());
    START_RIGCTLD_OR_SKIP(rigctld);  // back on the same port
    QTRY_VERIFY_WITH_TIMEOUT(probe->rig()->isConnected(), 5000);
    // A successful retry stops the timer; left running, it would go on reconnecting a working rig.
    QVERIFY(!probe->retryTimer()->isActive());
    QCOMPARE(probe->rigLabel(), QStringLiteral("Rig: connected (2)"));
}

void MainWindowRigTest::rigMenuOpensSetup() {
    openConnectedWindow();
    QAction* setup = nullptr;
    for (QAction* action : window->menuBar()->findChildren<QAction*>())
        if (action->text() == QStringLiteral("&Radio Setup…"))
            setup = action;
    QVERIFY(setup);
    // Stays empty if the dialog never appears, so the last comparison also covers that case.
    QString shownStatus;
    // Queued before trigger(), which blocks in the dialog's event loop until reject() closes it.
    QTimer::singleShot(0, this, [&] {
        auto* dialog = qobject_cast<RadioSetupDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        shownStatus = dialog->findChild<QLabel*>(QStringLiteral("statusLabel"))->text();
        dialog->reject();
    });
    setup->trigger();
    QCOMPARE(shownStatus, QStringLiteral("Status: Connected"));
}

int main(int argc, char** argv) {
    QTemporaryDir home;  // the window's settings go to a private home folder
    qputenv("HOME", home.path().toLocal8Bit());
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    MainWindowRigTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "main_window_rig_test.moc"
