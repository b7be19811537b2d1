// The main window without an audio server: status bar, frequency and speed
// locks, recording and what closing stores.
#include "main_window.h"
#include "settings.h"
#include "small_filesystem.h"
#include "wav_probe.h"
#include "window_probe.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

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
    void rescanDropsLockButKeepsRange();
    void closeStoresGeometryStateAndGain();
    void recordingWritesWav();
    void closeFinishesOpenRecording();
    void recordOpenFailureKeepsButtonChecked();
    void fullDiskCutsTheRecordingShort();

private:
    void publish(float hz, float wpm, float snr) {
        probe->publishStatus(hz, wpm, snr);
        QCoreApplication::processEvents();
    }
    QJsonObject settingsFile() const {
        QFile f(settingsFilePath());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(f.readAll()).object();
    }

    std::unique_ptr<QTemporaryDir> workDir;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<MainWindowProbe> probe;
};

void MainWindowTest::init() {
    workDir = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir::setCurrent(workDir->path()));
    QFile::remove(settingsFilePath());
    Settings::instance().load();
    window = std::make_unique<MainWindow>();
    probe = std::make_unique<MainWindowProbe>(window.get());
    window->show();
}

void MainWindowTest::cleanup() {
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
    QCOMPARE(probe->audioLabel()->text(), QStringLiteral("Audio: stopped"));  // no server here
    // The decoder is built for the provisional rate before capture opens.
    QVERIFY(probe->decoder()->hasDecoder());
    QCOMPARE(probe->decoder()->config().sample_rate, 48000.0f);
    QCOMPARE(probe->waterfall()->minHz(), 200.0f);
    QCOMPARE(probe->waterfall()->maxHz(), 2000.0f);
    QCOMPARE(probe->waterfall()->txHz(), 800.0f);
}

// The stored device is gone and the default cannot open either: the label
// says which device was missing.
void MainWindowTest::missingDeviceNamedInLabel() {
    Settings::instance().audioInputDevice = QStringLiteral("USB Audio CODEC");
    window->restartAudio();
    QCOMPARE(probe->audioLabel()->text(),
             QStringLiteral("Audio: 'USB Audio CODEC' not found, using default"));
}

void MainWindowTest::statusLabels_data() {
    QTest::addColumn<float>("hz");
    QTest::addColumn<float>("wpm");
    QTest::addColumn<float>("snr");
    QTest::addColumn<QString>("freqText");
    QTest::addColumn<QString>("wpmText");
    QTest::addColumn<QString>("snrText");
    QTest::newRow("speed above the decoder's range is capped")
        << 712.0f << 63.2f << 12.34f << "Freq: 712 Hz" << "WPM: 50.0" << "SNR: 12.3 dB";
    QTest::newRow("one decimal") << 650.7f << 18.04f << -3.0f << "Freq: 650 Hz" << "WPM: 18.0"
                                 << "SNR: -3.0 dB";
}

void MainWindowTest::statusLabels() {
    QFETCH(float, hz);
    QFETCH(float, wpm);
    QFETCH(float, snr);
    QFETCH(QString, freqText);
    QFETCH(QString, wpmText);
    QFETCH(QString, snrText);
    publish(hz, wpm, snr);
    QCOMPARE(probe->freqLabel()->text(), freqText);
    QCOMPARE(probe->wpmLabel()->text(), wpmText);
    QCOMPARE(probe->snrLabel()->text(), snrText);
    QCOMPARE(probe->waterfall()->rxHz(), hz);
}

void MainWindowTest::clickLocksFrequency() {
    const QByteArray fileBefore = QJsonDocument(settingsFile()).toJson();
    WaterfallWidget* waterfall = probe->waterfall();
    QTest::mouseClick(waterfall, Qt::LeftButton, {}, QPoint(20, waterfall->height() / 2));
    const float clicked = waterfall->rxHz();
    QVERIFY(clicked > 200.0f && clicked < 2000.0f);
    const QString locked = QStringLiteral("Freq: %1 Hz (locked)").arg(int(clicked));
    QCOMPARE(probe->freqLabel()->text(), locked);
    QCOMPARE(Settings::instance().toneFreqHz, clicked);
    QCOMPARE(QJsonDocument(settingsFile()).toJson(), fileBefore);  // stored, not saved

    publish(clicked + 12.0f, 22.0f, 8.0f);
    QCOMPARE(probe->freqLabel()->text(), locked);
    QCOMPARE(probe->wpmLabel()->text(), QStringLiteral("WPM: 22.0"));
    QCOMPARE(probe->snrLabel()->text(), QStringLiteral("SNR: 8.0 dB"));
    QCOMPARE(waterfall->rxHz(), clicked);

    // The decoder itself was retuned: its next status reports the new tone.
    const std::vector<float> second(48000, 0.0f);
    probe->feed(second.data(), int(second.size()), 48000.0f);
    QCOMPARE(probe->decoder()->frequencyHz(), clicked);
}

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
    QCOMPARE(lock->isChecked(), locks);
    QCOMPARE(lock->text(), buttonText);
    const dahdit_config_t& c = probe->decoder()->config();
    QCOMPARE(c.wpm_hint, hint);
    QCOMPARE(c.wpm_max, wpmMax);
    QCOMPARE(c.wpm_autolock, locks ? 0.0f : 8.0f);
    QCOMPARE(probe->wpmLockCenter(), locks ? published : 0.0f);
}

void MainWindowTest::unlockRestoresConfiguredRange() {
    Settings::instance().wpmMax = 40.0f;
    publish(700.0f, 20.0f, 10.0f);
    QPushButton* lock = probe->button("wpmLockBtn");
    lock->click();
    QCOMPARE(probe->decoder()->config().wpm_max, 25.0f);
    lock->click();
    QVERIFY(!probe->wpmLocked());
    QVERIFY(!lock->isChecked());
    const dahdit_config_t& c = probe->decoder()->config();
    QCOMPARE(c.wpm_hint, 0.0f);
    QCOMPARE(c.wpm_autolock, 8.0f);
    QCOMPARE(c.wpm_max, 40.0f);
}

void MainWindowTest::rescanDropsLockButKeepsRange() {
    publish(700.0f, 7.5f, 10.0f);
    QPushButton* lock = probe->button("wpmLockBtn");
    lock->click();
    QVERIFY(probe->wpmLocked());
    probe->button("wpmRescanBtn")->click();
    QVERIFY(!probe->wpmLocked());
    QVERIFY(!lock->isChecked());
    QCOMPARE(probe->decoder()->config().wpm_hint, 5.0f);
    QCOMPARE(probe->decoder()->config().wpm_max, 12.5f);
}

void MainWindowTest::closeStoresGeometryStateAndGain() {
    probe->waterfall()->setGain(6.0f);
    window->resize(912, 640);
    QVERIFY(window->close());
    const QJsonObject file = settingsFile();
    QCOMPARE(file.value(QStringLiteral("waterfallGain")).toDouble(), 6.0);
    const QByteArray geometry =
        QByteArray::fromBase64(file.value(QStringLiteral("windowGeometry")).toString().toLatin1());
    QVERIFY(!geometry.isEmpty());
    QVERIFY(!file.value(QStringLiteral("windowState")).toString().isEmpty());

    // A new window opens at the stored size.
    Settings::instance().load();
    MainWindow again;
    QCOMPARE(again.size(), QSize(912, 640));
}

namespace {
QString onlyWav() {
    const QStringList files = QDir().entryList({QStringLiteral("*.wav")}, QDir::Files);
    return files.size() == 1 ? files.first() : QString();
}
}

void MainWindowTest::recordingWritesWav() {
    QPushButton* record = probe->button("recordBtn");
    record->click();
    const QString name = onlyWav();
    QVERIFY(QRegularExpression(QStringLiteral(R"(^\d{8}-\d{6}-800Hz\.wav$)")).match(name).hasMatch());
    QCOMPARE(window->statusBar()->currentMessage(), QStringLiteral("Recording to %1").arg(name));

    const std::vector<float> block(4800, 0.25f);
    for (int i = 0; i < 15; ++i)  // 1.5 s at 48000 Hz
        probe->feed(block.data(), int(block.size()), 48000.0f);
    record->click();
    QCOMPARE(window->statusBar()->currentMessage(), QStringLiteral("Saved %1 (1.5s)").arg(name));
    const WavProbe h = probeWav(name);
    QVERIFY(h.valid);
    QCOMPARE(h.rate, 8000u);
    QCOMPARE(h.dataSize, 2u * 12000u);
    QCOMPARE(h.riffSize, 36u + h.dataSize);
    QCOMPARE(h.fileSize, qint64(44 + h.dataSize));
}

void MainWindowTest::closeFinishesOpenRecording() {
    probe->button("recordBtn")->click();
    const std::vector<float> block(4800, 0.25f);
    probe->feed(block.data(), int(block.size()), 48000.0f);
    QVERIFY(window->close());
    const WavProbe h = probeWav(onlyWav());
    QVERIFY(h.valid);
    QCOMPARE(h.dataSize, 1600u);
    QCOMPARE(h.riffSize, 36u + 1600u);
    QCOMPARE(h.fileSize, qint64(44 + 1600));
}

void MainWindowTest::recordOpenFailureKeepsButtonChecked() {
    // A folder removed under the process cannot take a new file, even as root.
    QTemporaryDir gone;
    QVERIFY(QDir::setCurrent(gone.path()));
    QVERIFY(QDir(gone.path()).removeRecursively());
    QPushButton* record = probe->button("recordBtn");
    record->click();
    QVERIFY(window->statusBar()->currentMessage().startsWith(QStringLiteral("Record: could not open ")));
    QVERIFY(record->isChecked());
    QCOMPARE(record->property("recording").toBool(), false);
    record->click();  // unchecking after the failure is harmless
    QVERIFY(!record->isChecked());
}

// The disk fills while recording: the status bar says at once that the
// recording was cut short, and the file is a WAV of what reached the disk.
void MainWindowTest::fullDiskCutsTheRecordingShort() {
    QVERIFY(QDir().mkdir(QStringLiteral("small")));
    const testenv::SmallFilesystem disk(QFile::encodeName(QDir().absoluteFilePath("small")).toStdString(), "16k");
    if (!disk.mounted()) {
        if (qgetenv("CI") == "true")
            QFAIL(disk.error().c_str());
        QSKIP(disk.error().c_str());
    }
    QVERIFY(QDir::setCurrent(QStringLiteral("small")));
    QPushButton* record = probe->button("recordBtn");
    record->click();
    const QString name = onlyWav();
    const std::vector<float> block(4800, 0.25f);
    for (int i = 0; i < 20; ++i)  // 2 s at 8000 Hz is 32 KB; the disk holds about 1 s
        probe->feed(block.data(), int(block.size()), 48000.0f);
    QTRY_VERIFY(window->statusBar()->currentMessage().contains(QStringLiteral("cut short")));
    const QString message = window->statusBar()->currentMessage();
    QVERIFY2(QRegularExpression(QStringLiteral(R"(^Record: %1 cut short after 1\.0s, a write failed$)")
                                    .arg(QRegularExpression::escape(name)))
                 .match(message)
                 .hasMatch(),
             qPrintable(message));
    QCOMPARE(record->property("recording").toBool(), false);
    const WavProbe h = probeWav(name);
    QVERIFY(h.valid);
    QVERIFY2(h.dataSize > 8000u, qPrintable(QString::number(h.dataSize)));
    QCOMPARE(h.riffSize, 36u + h.dataSize);
    QCOMPARE(h.fileSize, qint64(44 + h.dataSize));
    QVERIFY(QDir::setCurrent(workDir->path()));
}

int main(int argc, char** argv) {
    // Settings live in the home folder: keep them in a private one.
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);  // each test closes its own window
    MainWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "main_window_test.moc"
