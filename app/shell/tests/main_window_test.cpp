// The main window without an audio server: status bar, frequency and speed
// locks, recording and what closing stores.
#include "dahdit.h"
#include "decode_view.h"
#include "main_window.h"
#include "settings.h"
#include "wav_probe.h"
#include "window_probe.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>
#include <vector>

class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void startsWithIdleStatusBar();
    void missingDeviceNamedInLabel();
    void statusLabels_data();
    void statusLabels();
    void clickLocksFrequency();
    void speedLock_data();
    void speedLock();
    void unlockRestoresConfiguredRange();
    void speedSearchStartsAfresh_data();
    void speedSearchStartsAfresh();
    void clickOnTheSameSignalKeepsTheLock();
    void softDecisionsToggleRebuildsAndSaves();
    void decoderBuiltBeforeCaptureFollowsTheSettings_data();
    void decoderBuiltBeforeCaptureFollowsTheSettings();
    void closeStoresGeometryStateAndGain();
    void recordingRefusedWithoutAudio();
    void squelchControlReachesDecoder();
    void unreadableSettingsNoticeShown();
    void startupMessageHidesTheReadouts();

private:
    // Runs the event loop once after publishing, so the labels are up to date when the caller
    // reads them.
    void publish(float hz, float wpm, float snr) {
        probe->publishStatus(hz, wpm, snr);
        QCoreApplication::processEvents();
    }
    // A missing or unparsable file gives an empty object, so callers can compare contents without
    // first checking that anything was saved.
    QJsonObject settingsFile() const {
        QFile f(settingsFilePath());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(f.readAll()).object();
    }

    std::unique_ptr<QTemporaryDir> workDir;
    std::unique_ptr<MainWindow> window;
    // Works on the window through a raw pointer, so cleanup() drops it first.
    std::unique_ptr<MainWindowProbe> probe;
};

void MainWindowTest::init() {
    workDir = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir::setCurrent(workDir->path()));
    QFile::remove(settingsFilePath());
    Settings::instance().load();
    // No rig: with the default dummy rig a click would retune the rig instead.
    Settings::instance().rigPort.clear();
    window = std::make_unique<MainWindow>();
    probe = std::make_unique<MainWindowProbe>(window.get());
    window->show();
}

void MainWindowTest::cleanup() {
    // Probe, then window, then a step out of the work folder, which is deleted last. In another
    // order the probe would outlive its window, or the process would sit in a removed directory.
    probe.reset();
    window.reset();
    QDir::setCurrent(QDir::tempPath());
    workDir.reset();
}

void MainWindowTest::startsWithIdleStatusBar() {
    QCOMPARE(window->windowTitle(), QStringLiteral("Tarvik"));
    QCOMPARE(probe->freqLabel()->text(), QStringLiteral("Freq: —"));
    QCOMPARE(probe->wpmLabel()->text(), QStringLiteral("WPM: —"));
    QCOMPARE(probe->snrLabel()->text(), QStringLiteral("SNR: —"));
    // No server here: the reason is shown, not only logged.
    const QString failed = QStringLiteral("Audio: stopped — No audio input device available");
    QCOMPARE(probe->audioLabel()->text(), failed);
    // The decoder is built for the provisional rate before capture opens.
    QVERIFY(probe->decoder()->hasDecoder());
    QCOMPARE(probe->decoder()->config().sample_rate, 48000.0f);
    QCOMPARE(probe->waterfall()->minHz(), 200.0f);
    QCOMPARE(probe->waterfall()->maxHz(), 2000.0f);
    // The send marker stands on the default 800 Hz tone, though nothing has been received yet.
    QCOMPARE(probe->waterfall()->txHz(), 800.0f);

    // Capture is retried every few seconds; a failed retry says the same.
    auto* retry = window->findChild<QTimer*>(QStringLiteral("audioRetryTimer"));
    QVERIFY(retry && retry->isActive());
    QVERIFY(retry->interval() <= 5000);
    // Run twice, so a message that grew with each failure, or a timer that stopped after one,
    // would be noticed.
    window->restartAudio();  // what the timer runs
    window->restartAudio();
    QCOMPARE(probe->audioLabel()->text(), failed);
    QVERIFY(retry->isActive());
}

// The stored device is gone and the default cannot open either: the label
// says which device was missing.
void MainWindowTest::missingDeviceNamedInLabel() {
    // Changed after the window was built, so the restart has to read the setting anew. The label
    // must then give both facts: the device that was missing and why the default failed too.
    Settings::instance().audioInputDevice = QStringLiteral("USB Audio CODEC");
    window->restartAudio();
    QCOMPARE(probe->audioLabel()->text(),
             QStringLiteral("Audio: 'USB Audio CODEC' not found, using default — No audio input "
                            "device available"));
}

// Frequencies are cut, not rounded: 650.7 reads 650. Speed and SNR are rounded to one decimal, so
// 12.34 reads 12.3, and -0.04 must read 0.0 without a sign. A published 63.2 WPM is shown as the
// upper limit of 50.0.
void MainWindowTest::statusLabels_data() {
    QTest::addColumn<float>("hz");
    QTest::addColumn<float>("wpm");
    QTest::addColumn<float>("snr");
    QTest::addColumn<QString>("freqText");
    QTest::addColumn<QString>("wpmText");
    QTest::addColumn<QString>("snrText");
    QTest::addColumn<bool>("decodedRecently");
    QTest::newRow("speed above the decoder's range is capped")
        << 712.0f << 63.2f << 12.34f << "Freq: 712 Hz (auto)" << "WPM: 50.0" << "SNR: 12.3 dB" << true;
    QTest::newRow("one decimal") << 650.7f << 18.04f << -3.0f << "Freq: 650 Hz (auto)" << "WPM: 18.0"
                                 << "SNR: -3.0 dB" << true;
    QTest::newRow("no minus zero") << 650.0f << 18.0f << -0.04f << "Freq: 650 Hz (auto)" << "WPM: 18.0"
                                   << "SNR: 0.0 dB" << true;
    QTest::newRow("nothing decoded: speed and SNR unknown")
        << 640.0f << 18.0f << 9.0f << "Freq: 640 Hz (auto)" << "WPM: —" << "SNR: —" << false;
}

void MainWindowTest::statusLabels() {
    QFETCH(float, hz);
    QFETCH(float, wpm);
    QFETCH(float, snr);
    QFETCH(QString, freqText);
    QFETCH(QString, wpmText);
    QFETCH(QString, snrText);
    QFETCH(bool, decodedRecently);
    // Has to come before the status: the speed and SNR are shown only if something was decoded
    // recently. The last row leaves this out and gets dashes, though its frequency still appears.
    if (decodedRecently)
        probe->decoded('E');
    publish(hz, wpm, snr);
    QCOMPARE(probe->freqLabel()->text(), freqText);
    QCOMPARE(probe->wpmLabel()->text(), wpmText);
    QCOMPARE(probe->snrLabel()->text(), snrText);
    // The marker takes the exact value, such as 650.7, while the label shows whole hertz.
    QCOMPARE(probe->waterfall()->rxHz(), hz);
}

void MainWindowTest::clickLocksFrequency() {
    // Normally there is no file yet, which reads as an empty object. The comparison below then
    // shows that a click does not create one.
    const QByteArray fileBefore = QJsonDocument(settingsFile()).toJson();
    WaterfallWidget* waterfall = probe->waterfall();
    // The frequency under x = 20 depends on the widget's width, so it is read back from the marker
    // and checked only against the 200 to 2000 Hz span.
    QTest::mouseClick(waterfall, Qt::LeftButton, {}, QPoint(20, waterfall->height() / 2));
    const float clicked = waterfall->rxHz();
    QVERIFY(clicked > 200.0f && clicked < 2000.0f);
    const QString locked = QStringLiteral("Freq: %1 Hz (locked)").arg(int(clicked));
    QCOMPARE(probe->freqLabel()->text(), locked);
    QCOMPARE(Settings::instance().toneFreqHz, clicked);
    QCOMPARE(QJsonDocument(settingsFile()).toJson(), fileBefore);  // stored, not saved

    probe->decoded('T');
    // A status 12 Hz off the lock may change the speed and SNR but must move neither the label nor
    // the marker.
    publish(clicked + 12.0f, 22.0f, 8.0f);
    QCOMPARE(probe->freqLabel()->text(), locked);
    QCOMPARE(probe->wpmLabel()->text(), QStringLiteral("WPM: 22.0"));
    QCOMPARE(probe->snrLabel()->text(), QStringLiteral("SNR: 8.0 dB"));
    QCOMPARE(waterfall->rxHz(), clicked);

    // The decoder itself was retuned: its next status reports the new tone.
    // A second of audio, and the few milliseconds its rate converter holds.
    const std::vector<float> second(48000 + 480, 0.0f);
    probe->feed(second.data(), int(second.size()), 48000.0f);
    QCOMPARE(probe->decoder()->frequencyHz(), clicked);
}

// A lock spans 5 WPM either side of the published speed: 24 gives 19 and 29. For 7.5 the lower end
// would be 2.5 and is raised to 5, while the upper end stays 12.5. The button shows whole numbers,
// so 7.5 reads 8.
void MainWindowTest::speedLock_data() {
    QTest::addColumn<float>("published");
    QTest::addColumn<bool>("locks");
    QTest::addColumn<float>("hint");
    QTest::addColumn<float>("wpmMax");
    QTest::addColumn<QString>("buttonText");
    QTest::newRow("slow: hint floored at 5") << 7.5f << true << 5.0f << 12.5f << "Lock WPM @ 8";
    QTest::newRow("typical") << 24.0f << true << 19.0f << 29.0f << "Lock WPM @ 24";
    // Refused: the decoder keeps the stored settings (no file: 60 WPM at most).
    QTest::newRow("no estimate: refused") << 0.6f << false << 0.0f << 60.0f << "Lock WPM";
}

void MainWindowTest::speedLock() {
    QFETCH(float, published);
    QFETCH(bool, locks);
    QFETCH(float, hint);
    QFETCH(float, wpmMax);
    QFETCH(QString, buttonText);
    publish(700.0f, published, 10.0f);
    QPushButton* lock = probe->button("wpmLockBtn");
    QVERIFY(lock);
    lock->click();
    QCOMPARE(probe->wpmLocked(), locks);
    // The click itself toggles the button, so a refused lock has to uncheck it again.
    QCOMPARE(lock->isChecked(), locks);
    QCOMPARE(lock->text(), buttonText);
    const dahdit_config_t& c = probe->decoder()->config();
    QCOMPARE(c.wpm_hint, hint);
    QCOMPARE(c.wpm_max, wpmMax);
    QCOMPARE(c.wpm_autolock, 0.0f);
    // The centre keeps the published speed itself. For 7.5 that is neither the 8 on the button nor
    // 8.75, the middle of the raised range.
    QCOMPARE(probe->wpmLockCenter(), locks ? published : 0.0f);
}

void MainWindowTest::unlockRestoresConfiguredRange() {
    // Differs from the default limit of 60, so the check after unlocking shows that the user's
    // value came back and not the built-in one.
    Settings::instance().wpmMax = 40.0f;
    publish(700.0f, 20.0f, 10.0f);
    QPushButton* lock = probe->button("wpmLockBtn");
    lock->click();
    // 20 + 5: the lock narrows the range below the configured 40.
    QCOMPARE(probe->decoder()->config().wpm_max, 25.0f);
    lock->click();
    QVERIFY(!probe->wpmLocked());
    QVERIFY(!lock->isChecked());
    // Fetched after the second click, so it describes the configuration in force once unlocked.
    const dahdit_config_t& c = probe->decoder()->config();
    QCOMPARE(c.wpm_hint, 0.0f);
    QCOMPARE(c.wpm_autolock, 0.0f);
    QCOMPARE(c.wpm_max, 40.0f);
}

// After a lock at 20 WPM (hint 15, at most 25) a station at 12 WPM printed
// only T: Scan WPM kept the locked range, and a click onto another station
// kept the old speed. Both must search the whole range afresh.
void MainWindowTest::speedSearchStartsAfresh_data() {
    QTest::addColumn<bool>("byClick");
    QTest::addColumn<float>("toneHz");
    QTest::newRow("Scan WPM") << false << 800.0f;
    QTest::newRow("click on a new signal") << true << 1100.0f;
}

void MainWindowTest::speedSearchStartsAfresh() {
    QFETCH(bool, byClick);
    QFETCH(float, toneHz);
    // The key-down decisions, whose speed search the lock narrows (soft
    // decisions give only the last word of this noiseless call yet).
    Settings::instance().softDecoding = false;
    publish(800.0f, 20.0f, 10.0f);
    probe->button("wpmLockBtn")->click();
    QVERIFY(probe->wpmLocked());
    QCOMPARE(probe->decoder()->config().wpm_max, 25.0f);
    if (byClick)
        emit probe->waterfall()->frequencyClicked(toneHz);
    else
        probe->button("wpmRescanBtn")->click();
    QVERIFY(!probe->wpmLocked());
    QVERIFY(!probe->button("wpmLockBtn")->isChecked());
    QCOMPARE(probe->decoder()->config().wpm_hint, 0.0f);
    QCOMPARE(probe->decoder()->config().wpm_max, Settings::instance().wpmMax);

    dahdit_tx_config_t tx = dahdit_tx_default_config();
    tx.sample_rate = 48000.0f;
    tx.freq = toneHz;
    tx.wpm = 12.0f;
    float* samples = nullptr;
    int count = 0;
    QCOMPARE(dahdit_encode("PARIS CQ DE K1ABC", &tx, &samples, &count), 0);
    std::vector<float> audio(samples, samples + count);
    dahdit_free(samples);
    audio.resize(audio.size() + 48000, 0.0f);
    probe->feed(audio.data(), int(audio.size()), 48000.0f);
    QCoreApplication::processEvents();
    QVERIFY2(probe->decodeView()->toPlainText().contains("CQ DE K1ABC"),
             qPrintable(probe->decodeView()->toPlainText()));
}

// Receive -> Soft Decisions: on for a new settings file; switched, it
// rebuilds the decoder and stores the choice.
void MainWindowTest::softDecisionsToggleRebuildsAndSaves() {
    auto* toggle = window->findChild<QAction*>(QStringLiteral("softDecisionsAction"));
    QVERIFY(toggle);
    QVERIFY(toggle->isCheckable());
    QVERIFY(toggle->isChecked());
    QCOMPARE(probe->decoder()->config().soft_decoding, 1);
    toggle->trigger();
    QCOMPARE(probe->decoder()->config().soft_decoding, 0);
    QCOMPARE(settingsFile().value("softDecoding").toBool(true), false);
    toggle->trigger();
    QCOMPARE(probe->decoder()->config().soft_decoding, 1);
    QCOMPARE(settingsFile().value("softDecoding").toBool(false), true);
}

// Until a capture device starts (here none ever does) the decoder is the
// one restartAudio builds; it must already be the one the settings ask for.
void MainWindowTest::decoderBuiltBeforeCaptureFollowsTheSettings_data() {
    QTest::addColumn<bool>("soft");
    QTest::newRow("soft decisions") << true;
    QTest::newRow("key-down decisions") << false;
}

void MainWindowTest::decoderBuiltBeforeCaptureFollowsTheSettings() {
    QFETCH(bool, soft);
    Settings::instance().softDecoding = soft;
    Settings::instance().toneFreqMinHz = 250.0f;
    Settings::instance().toneFreqMaxHz = 1500.0f;
    window->restartAudio();
    QVERIFY(probe->decoder()->hasDecoder());
    QCOMPARE(probe->decoder()->config().soft_decoding, soft ? 1 : 0);
    QCOMPARE(probe->decoder()->config().tone_freq_min, 250.0f);
    QCOMPARE(probe->decoder()->config().tone_freq_max, 1500.0f);
}

// A click beside the station being copied fine-tunes it: lock and speed stay.
void MainWindowTest::clickOnTheSameSignalKeepsTheLock() {
    publish(800.0f, 20.0f, 10.0f);
    probe->button("wpmLockBtn")->click();
    emit probe->waterfall()->frequencyClicked(815.0f);
    QVERIFY(probe->wpmLocked());
    QCOMPARE(probe->decoder()->config().wpm_max, 25.0f);
    QCOMPARE(probe->decoder()->config().tone_freq, 815.0f);
}

void MainWindowTest::closeStoresGeometryStateAndGain() {
    probe->waterfall()->setGain(6.0f);
    window->resize(912, 640);
    QVERIFY(window->close());
    // Read from disk only after close(), which is what writes these values.
    const QJsonObject file = settingsFile();
    QCOMPARE(file.value(QStringLiteral("waterfallGain")).toDouble(), 6.0);
    // The geometry is binary, so the JSON holds it as Base64 text.
    const QByteArray geometry =
        QByteArray::fromBase64(file.value(QStringLiteral("windowGeometry")).toString().toLatin1());
    QVERIFY(!geometry.isEmpty());
    QVERIFY(!file.value(QStringLiteral("windowState")).toString().isEmpty());

    // A new window opens at the stored size.
    Settings::instance().load();
    // The settings were just loaded from the file again, so the size comes from what was stored
    // and not from values still in memory.
    MainWindow again;
    QCOMPARE(again.size(), QSize(912, 640));
}

// Nothing to record from: refused, with a message, and no file.
void MainWindowTest::recordingRefusedWithoutAudio() {
    QPushButton* record = probe->button("recordBtn");
    record->click();
    QCOMPARE(window->statusBar()->currentMessage(), QStringLiteral("Record: no audio input is running"));
    // With no input running the button springs back, so it never suggests a recording that did not
    // start.
    QVERIFY(!record->isChecked());
    QVERIFY(QDir().entryList({QStringLiteral("*.wav")}, QDir::Files).isEmpty());
    QVERIFY(!probe->recordLabel()->isVisible());
}

void MainWindowTest::squelchControlReachesDecoder() {
    auto* squelch = window->findChild<QDoubleSpinBox*>(QStringLiteral("squelchSpin"));
    QVERIFY(squelch);
    // The lowest setting appears as a word, not as a number.
    QCOMPARE(squelch->text(), QStringLiteral("off"));
    squelch->setValue(0.35);
    // The spin box works in doubles while the setting and the decoder hold floats, hence the
    // comparison with 0.35f.
    QCOMPARE(Settings::instance().squelch, 0.35f);
    QCOMPARE(probe->decoder()->config().squelch, 0.35f);
    // A later rebuild keeps it.
    probe->publishStatus(700.0f, 20.0f, 10.0f);
    QCoreApplication::processEvents();
    // Locking needs a speed estimate, which is why 20 WPM was published first. The lock changes
    // the decoder's configuration, and the squelch must be carried over into it.
    probe->button("wpmLockBtn")->click();
    QCOMPARE(probe->decoder()->config().squelch, 0.35f);
}

void MainWindowTest::unreadableSettingsNoticeShown() {
    // The window from init() started with good settings; the notice is expected from one built
    // after the failed load.
    window.reset();
    // The home folder is fresh and no test may have saved yet, so the settings folder might not
    // exist.
    QVERIFY(QDir().mkpath(QFileInfo(settingsFilePath()).path()));
    QFile file(settingsFilePath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The comma before the closing brace makes this invalid JSON, while the rest looks like an
    // ordinary settings file.
    file.write("{\"txWpm\": 25,}");
    file.close();
    Settings::instance().load();
    // Must follow load(): the failure is noted there, and the new window puts it in its status
    // bar.
    window = std::make_unique<MainWindow>();
    probe = std::make_unique<MainWindowProbe>(window.get());
    QCOMPARE(window->statusBar()->currentMessage(),
             QStringLiteral("Settings file unreadable; kept as %1.bad, defaults in use").arg(settingsFilePath()));
}

// The API's start-up message was painted over the speed and SNR readouts
// for seconds: shown before the window, it left them visible under it.
void MainWindowTest::startupMessageHidesTheReadouts() {
    QVERIFY(!window->statusBar()->currentMessage().isEmpty());
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    for (QLabel* readout : {probe->freqLabel(), probe->wpmLabel(), probe->snrLabel()})
        QVERIFY(!readout->isVisible());
    window->statusBar()->clearMessage();
    for (QLabel* readout : {probe->freqLabel(), probe->wpmLabel(), probe->snrLabel()})
        QVERIFY(readout->isVisible());
}

int main(int argc, char** argv) {
    // Settings live in the home folder: keep them in a private one.
    QTemporaryDir home;
    // Comes before the application and any use of Settings. The folder is declared first in
    // main(), so it is deleted last, after the test object and its window are gone.
    qputenv("HOME", home.path().toLocal8Bit());
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);  // each test closes its own window
    MainWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "main_window_test.moc"
