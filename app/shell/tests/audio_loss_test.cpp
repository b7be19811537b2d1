// The audio server goes away while the window runs, and comes back: the
// window shows the loss, keeps trying, and decodes again once it returns.
// The test runs its own private server (the project's start and stop
// scripts) so that it can stop and restart it.
#include "main_window.h"
#include "window_probe.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {
QString scriptsDir() { return qEnvironmentVariable("TESTENV_DIR"); }

// Starts the server in dir; on the first start the exports are applied to
// this process, so libpulse finds the same socket every time.
bool startServer(const QString& dir, bool applyExports) {
    QProcess start;
    start.start(scriptsDir() + QStringLiteral("/start_audio.sh"), {dir});
    if (!start.waitForFinished(30000) || start.exitCode() != 0)
        return false;
    if (!applyExports)
        return true;
    for (const QByteArray& line : start.readAllStandardOutput().split('\n')) {
        if (!line.startsWith("export "))
            continue;
        const QByteArray assignment = line.mid(7);
        const qsizetype eq = assignment.indexOf('=');
        QByteArray value = assignment.mid(eq + 1);
        if (value.startsWith('\'') && value.endsWith('\''))
            value = value.mid(1, value.size() - 2);
        qputenv(assignment.left(eq).constData(), value);
    }
    return true;
}

bool stopServer(const QString& dir) {
    return QProcess::execute(scriptsDir() + QStringLiteral("/stop_audio.sh"), {dir}) == 0;
}

QString dahtxFile(const QString& dir, const QString& text) {
    const QString path = dir + QStringLiteral("/tx.wav");
    const int rc = QProcess::execute(qEnvironmentVariable("DAHTX"),
                                     {"--text", text, "--wpm", "20", "--freq", "700", "--amp",
                                      "0.5", "--rate", "48000", "--output", path});
    return rc == 0 ? path : QString();
}
}

class AudioLossTest : public QObject {
    Q_OBJECT
public:
    explicit AudioLossTest(const QString& serverDir) : serverDir(serverDir) {}
private slots:
    void lostThenResumed_data();
    void lostThenResumed();
    void cleanupTestCase() { stopServer(serverDir); }

private:
    QString serverDir;
    QTemporaryDir files;
};

void AudioLossTest::lostThenResumed_data() {
    QTest::addColumn<int>("absentMs");
    QTest::newRow("back at once") << 0;
    // Long enough for the toolkit's audio backend to give the server up.
    QTest::newRow("back after 8 s") << 8000;
}

void AudioLossTest::lostThenResumed() {
    QFETCH(int, absentMs);
    const QString tx = dahtxFile(files.path(), QStringLiteral("VVV VVV CQ DE TEST K"));
    QVERIFY(!tx.isEmpty());
    MainWindow window;
    MainWindowProbe probe(&window);
    window.show();
    QTRY_COMPARE_WITH_TIMEOUT(probe.audioLabel()->text(), QStringLiteral("Audio: 48000 Hz"), 5000);

    QVERIFY(stopServer(serverDir));
    QTRY_VERIFY2_WITH_TIMEOUT(probe.audioLabel()->text().startsWith(QStringLiteral("Audio: lost — ")),
                              qPrintable(probe.audioLabel()->text()), 10000);
    QTest::qWait(absentMs);
    QVERIFY(startServer(serverDir, false));
    QTRY_COMPARE_WITH_TIMEOUT(probe.audioLabel()->text(), QStringLiteral("Audio: 48000 Hz"), 20000);
    // Played while the event loop runs, as it would for a user.
    QProcess paplay;
    paplay.start(QStringLiteral("paplay"), {"-d", "cw_null", tx});
    QVERIFY(paplay.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(paplay.state() == QProcess::NotRunning, 30000);
    QTRY_VERIFY2_WITH_TIMEOUT(probe.decodeView()->toPlainText().contains(QStringLiteral("CQ DE TEST")),
                              qPrintable(probe.decodeView()->toPlainText()), 8000);
}

int main(int argc, char** argv) {
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    QTemporaryDir base;
    const QString serverDir = base.path() + QStringLiteral("/pulse");
    if (!startServer(serverDir, true)) {
        std::fprintf(stderr, "audio_loss_test: the audio server did not start\n");
        return 1;
    }
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    AudioLossTest test(serverDir);
    return QTest::qExec(&test, argc, argv);
}

#include "audio_loss_test.moc"
