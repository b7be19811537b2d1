// Recording from the main window while capture runs (the private audio
// server): the capture itself is detached so the test's own blocks are all
// the recorder gets.
#include "main_window.h"
#include "settings.h"
#include "small_filesystem.h"
#include "wav_probe.h"
#include "window_probe.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

// Records through the main window's record button and inspects the resulting WAV files. init()
// waits until capture is really running, because recording needs a live input, and then detaches
// it, so the blocks passed to feed() alone decide the length of a recording. Those blocks are
// 48000 Hz while the files hold 8000 Hz 16-bit mono, which gives exact sizes to compare. Every
// test runs in its own temporary working directory, where recordings land unless a folder is set.
class RecordTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void recordingWritesWav();
    void recordingFolderSetting();
    void closeFinishesOpenRecording();
    void recordOpenFailureKeepsButtonChecked();
    void fullDiskCutsTheRecordingShort();

private:
    std::unique_ptr<QTemporaryDir> workDir;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<MainWindowProbe> probe;
};

void RecordTest::init() {
    workDir = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir::setCurrent(workDir->path()));
    QFile::remove(settingsFilePath());
    Settings::instance().load();
    // No API or rig: their start-up messages are not what these tests read.
    Settings::instance().wsEnabled = false;
    Settings::instance().rigPort.clear();
    window = std::make_unique<MainWindow>();
    probe = std::make_unique<MainWindowProbe>(window.get());
    window->show();
    // Detaching must wait for this label: it shows that the input has opened, and the record
    // button refuses to start without one.
    QTRY_COMPARE_WITH_TIMEOUT(probe->audioLabel()->text(), QStringLiteral("Audio: 48000 Hz"), 5000);
    probe->detachCapture();
}

void RecordTest::cleanup() {
    probe.reset();
    window.reset();
    // Steps out of the work folder before it is deleted, so the process is not left in a directory
    // that no longer exists.
    QDir::setCurrent(QDir::tempPath());
    workDir.reset();
}

void RecordTest::recordingFolderSetting() {
    // Neither level of this path exists yet, so the recording has to create both.
    const QString folder = workDir->path() + QStringLiteral("/recordings/today");
    Settings::instance().recordingFolder = folder;
    QPushButton* record = probe->button("recordBtn");
    record->click();
    // 4800 samples at 48000 Hz are 0.1 s, the length the saved message must give.
    const std::vector<float> block(4800, 0.25f);
    probe->feed(block.data(), int(block.size()), 48000.0f);
    record->click();
    const QStringList files = QDir(folder).entryList({QStringLiteral("*.wav")}, QDir::Files);
    QCOMPARE(files.size(), 1);
    QCOMPARE(window->statusBar()->currentMessage(),
             QStringLiteral("Saved %1/%2 (0.1s)").arg(folder, files.first()));
    // The working directory stays empty: the folder setting replaces it and does not add a second
    // copy.
    QVERIFY(QDir().entryList({QStringLiteral("*.wav")}, QDir::Files).isEmpty());
}

namespace {
// Gives an empty name both for no file and for several, so a stray second recording makes the
// caller's checks fail.
QString onlyWav() {
    const QStringList files = QDir().entryList({QStringLiteral("*.wav")}, QDir::Files);
    return files.size() == 1 ? files.first() : QString();
}
}

void RecordTest::recordingWritesWav() {
    QPushButton* record = probe->button("recordBtn");
    record->click();
    const QString name = onlyWav();
    // Eight digits, six digits and the 800 Hz tone of the default settings.
    QVERIFY(QRegularExpression(QStringLiteral(R"(^\d{8}-\d{6}-800Hz\.wav$)")).match(name).hasMatch());
    QVERIFY(probe->recordLabel()->isVisible());
    // Only the start of the counter is compared, as the seconds may already have moved on.
    QVERIFY2(probe->recordLabel()->text().startsWith(QStringLiteral("● REC 0:0")),
             qPrintable(probe->recordLabel()->text()));
    QVERIFY(window->statusBar()->currentMessage().isEmpty());  // the readouts stay visible

    const std::vector<float> block(4800, 0.25f);
    for (int i = 0; i < 15; ++i)  // 1.5 s at 48000 Hz
        probe->feed(block.data(), int(block.size()), 48000.0f);
    record->click();
    QCOMPARE(window->statusBar()->currentMessage(),
             QStringLiteral("Saved %1 (1.5s)").arg(QDir::current().absoluteFilePath(name)));
    QVERIFY(!probe->recordLabel()->isVisible());
    const WavProbe h = probeWav(name);
    QVERIFY(h.valid);
    QCOMPARE(h.rate, 8000u);
    // 15 blocks of 4800 samples are 72000 at 48000 Hz, or 1.5 s. At 8000 Hz that is 12000 samples
    // of two bytes, 24000 bytes. The RIFF size adds 36 bytes of header, and the whole file 44.
    QCOMPARE(h.dataSize, 2u * 12000u);
    QCOMPARE(h.riffSize, 36u + h.dataSize);
    QCOMPARE(h.fileSize, qint64(44 + h.dataSize));
}

void RecordTest::closeFinishesOpenRecording() {
    probe->button("recordBtn")->click();
    const std::vector<float> block(4800, 0.25f);
    probe->feed(block.data(), int(block.size()), 48000.0f);
    // The button is not clicked a second time, so closing the window alone has to finish the file
    // and fill in its sizes.
    QVERIFY(window->close());
    const WavProbe h = probeWav(onlyWav());
    QVERIFY(h.valid);
    // 0.1 s at 8000 Hz is 800 samples, 1600 bytes.
    QCOMPARE(h.dataSize, 1600u);
    QCOMPARE(h.riffSize, 36u + 1600u);
    QCOMPARE(h.fileSize, qint64(44 + 1600));
}

void RecordTest::recordOpenFailureKeepsButtonChecked() {
    // A folder removed under the process cannot take a new file, even as root.
    QTemporaryDir gone;
    QVERIFY(QDir::setCurrent(gone.path()));
    QVERIFY(QDir(gone.path()).removeRecursively());
    QPushButton* record = probe->button("recordBtn");
    record->click();
    QVERIFY(window->statusBar()->currentMessage().startsWith(QStringLiteral("Record: could not open ")));
    // After a failed open the checked button and its "recording" property disagree on purpose: the
    // property tells whether a file is being written, the button only what the user pressed.
    QVERIFY(record->isChecked());
    QCOMPARE(record->property("recording").toBool(), false);
    record->click();  // unchecking after the failure is harmless
    QVERIFY(!record->isChecked());
}

// The disk fills while recording: the status bar says at once that the
// recording was cut short, and the file is a WAV of what reached the disk.
void RecordTest::fullDiskCutsTheRecordingShort() {
    QVERIFY(QDir().mkdir(QStringLiteral("small")));
    // 16 KB is 16384 bytes. Less the 44-byte header that leaves room for at most 8170 samples,
    // about 1.02 s, hence the "1.0s" in the message below.
    const testenv::SmallFilesystem disk(QFile::encodeName(QDir().absoluteFilePath("small")).toStdString(), "16k");
    if (!disk.mounted()) {
        // On CI a missing mount is a failure, so the test cannot drop out unnoticed; elsewhere it
        // is skipped, as mounting may not be permitted.
        if (qgetenv("CI") == "true")
            QFAIL(disk.error().c_str());
        QSKIP(disk.error().c_str());
    }
    QVERIFY(QDir::setCurrent(QStringLiteral("small")));
    QPushButton* record = probe->button("recordBtn");
    record->click();
    const QString name = QDir::current().absoluteFilePath(onlyWav());
    const std::vector<float> block(4800, 0.25f);
    for (int i = 0; i < 20; ++i)  // 2 s at 8000 Hz is 32 KB; the disk holds about 1 s
        probe->feed(block.data(), int(block.size()), 48000.0f);
    QTRY_VERIFY(window->statusBar()->currentMessage().contains(QStringLiteral("cut short")));
    const QString message = window->statusBar()->currentMessage();
    // The path is escaped because its dots and other special characters would otherwise act as
    // pattern syntax.
    QVERIFY2(QRegularExpression(QStringLiteral(R"(^Record: %1 cut short after 1\.0s, a write failed$)")
                                    .arg(QRegularExpression::escape(name)))
                 .match(message)
                 .hasMatch(),
             qPrintable(message));
    QCOMPARE(record->property("recording").toBool(), false);
    QVERIFY(!record->isChecked());
    QVERIFY(!probe->recordLabel()->isVisible());
    const WavProbe h = probeWav(name);
    QVERIFY(h.valid);
    // 8000 bytes are half a second of sound, so a file holding little more than a header does not
    // pass.
    QVERIFY2(h.dataSize > 8000u, qPrintable(QString::number(h.dataSize)));
    // The header has to match the shortened data, not the length that was fed in.
    QCOMPARE(h.riffSize, 36u + h.dataSize);
    QCOMPARE(h.fileSize, qint64(44 + h.dataSize));
    // Leaves the small filesystem before disk goes out of scope: a mount that is a process's
    // current directory counts as busy.
    QVERIFY(QDir::setCurrent(workDir->path()));
}

int main(int argc, char** argv) {
    QTemporaryDir home;
    // Set before the application and the first use of Settings, so the tests never touch the
    // user's own file.
    qputenv("HOME", home.path().toLocal8Bit());
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    RecordTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "main_window_record_test.moc"
