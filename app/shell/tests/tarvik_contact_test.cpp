// A contact as an operator hears it: a CQ at 32 WPM, the answer at 16 and
// the reply at 28, two seconds apart, made with dahtx and played into the
// audio environment's null sink while two windows listen, one decoding with
// soft decisions. Each window's copy must be what dahrx prints for the same
// file on the same path, and that must be the text sent. Run under the
// project's audio environment with DAHTX and DAHRX set.
#include "main_window.h"
#include "settings.h"
#include "window_probe.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {
struct Transmission {
    const char* text;
    int wpm;
};
const Transmission CONTACT[] = {
    {"CQ CQ DE W1AW W1AW K", 32},
    {"W1AW DE K9XYZ K9XYZ UR 579 579 K", 16},
    {"K9XYZ DE W1AW TNX UR 599 BK", 28},
};
constexpr int TONE_HZ = 700;
// The null sink's rate: the window hears the file's samples unresampled.
constexpr int RATE_HZ = 48000;

bool run(const QString& program, const QStringList& args, QByteArray* out = nullptr) {
    QProcess process;
    process.start(program, args);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return false;
    if (out)
        *out = process.readAllStandardOutput();
    return true;
}

// The three overs, each followed by two seconds of silence, in one file.
QString renderContact(const QString& dir) {
    QStringList parts;
    const QString pause = dir + QStringLiteral("/pause.wav");
    if (!run(QStringLiteral("sox"), {"-n", "-r", QString::number(RATE_HZ), "-c", "1", "-e", "float", "-b", "32",
                                     pause, "trim", "0", "2"}))
        return {};
    int n = 0;
    for (const Transmission& t : CONTACT) {
        const QString path = dir + QStringLiteral("/over-%1.wav").arg(n++);
        if (!run(qEnvironmentVariable("DAHTX"),
                 {"--text", t.text, "--wpm", QString::number(t.wpm), "--freq", QString::number(TONE_HZ), "--rate",
                  QString::number(RATE_HZ), "--output", path}))
            return {};
        parts << path << pause;
    }
    const QString contact = dir + QStringLiteral("/contact.wav");
    return run(QStringLiteral("sox"), parts << contact) ? contact : QString();
}

// Word spacing is the decoder's guess, and the window starts a stamped line
// after a pause: only the characters are compared.
QString characters(QString text) {
    text.remove(QRegularExpression(QStringLiteral(R"(\[\d\d:\d\d:\d\d\])")));
    text.remove(QRegularExpression(QStringLiteral(R"(\s)")));
    return text.toUpper();
}

QString dahrxCopy(const QString& file, bool soft) {
    QStringList args = {"--file", file, "--freq", QString::number(TONE_HZ), "--wpm-max",
                        QString::number(double(Settings::instance().wpmMax))};
    args << (soft ? QStringLiteral("--soft") : QStringLiteral("--hard"));
    QByteArray out;
    return run(qEnvironmentVariable("DAHRX"), args, &out) ? characters(QString::fromUtf8(out))
                                                          : QStringLiteral("(dahrx failed)");
}

// A window started with the current settings, once its decoder is set up
// for the capture (the soft-decision setting is read then).
std::unique_ptr<MainWindow> startedWindow() {
    auto window = std::make_unique<MainWindow>();
    MainWindowProbe probe(window.get());
    window->show();
    QElapsedTimer timer;
    timer.start();
    while (probe.audioLabel()->text() != QStringLiteral("Audio: %1 Hz").arg(RATE_HZ) && timer.elapsed() < 5000)
        QTest::qWait(20);
    return window;
}
}

class TarvikContactTest : public QObject {
    Q_OBJECT
private slots:
    void bothPathsCopyEverySenderAsDahrxDoes();
};

void TarvikContactTest::bothPathsCopyEverySenderAsDahrxDoes() {
    QTemporaryDir dir;
    const QString contact = renderContact(dir.path());
    QVERIFY2(!contact.isEmpty(), "dahtx or sox failed");
    QString sent;
    for (const Transmission& t : CONTACT)
        sent += QLatin1String(t.text);
    sent = characters(sent);

    Settings& s = Settings::instance();
    s.toneFreqHz = float(TONE_HZ);
    s.toneFreqFixed = true;
    s.rigPort.clear();
    s.wsEnabled = false;
    s.softDecoding = false;
    const std::unique_ptr<MainWindow> hard = startedWindow();
    s.softDecoding = true;
    const std::unique_ptr<MainWindow> soft = startedWindow();
    s.softDecoding = false;
    MainWindowProbe hardProbe(hard.get());
    MainWindowProbe softProbe(soft.get());
    QCOMPARE(hardProbe.audioLabel()->text(), QStringLiteral("Audio: %1 Hz").arg(RATE_HZ));
    QCOMPARE(softProbe.audioLabel()->text(), QStringLiteral("Audio: %1 Hz").arg(RATE_HZ));

    QProcess paplay;
    paplay.start(QStringLiteral("paplay"), {"-d", "cw_null", contact});
    QVERIFY(paplay.waitForStarted());
    QElapsedTimer timer;
    timer.start();
    while (paplay.state() != QProcess::NotRunning && timer.elapsed() < 90000)
        QTest::qWait(50);
    QCOMPARE(paplay.exitCode(), 0);
    // The soft path gives its last characters about a second later, and a
    // word shows once its word gap has passed.
    const auto settled = [](MainWindowProbe& probe) { return probe.decodeView()->previewLength() == 0; };
    QTRY_VERIFY_WITH_TIMEOUT(settled(hardProbe) && settled(softProbe), 5000);
    QTest::qWait(1500);

    const QString hardCopy = characters(hardProbe.decodeView()->toPlainText());
    const QString softCopy = characters(softProbe.decodeView()->toPlainText());
    // All four copies in the log, so a failure shows each path's loss.
    qInfo("window, key-down: %s\nwindow, soft: %s", qPrintable(hardCopy), qPrintable(softCopy));
    const QString dahrxHard = dahrxCopy(contact, false);
    const QString dahrxSoft = dahrxCopy(contact, true);
    qInfo("dahrx --hard: %s\ndahrx --soft: %s", qPrintable(dahrxHard), qPrintable(dahrxSoft));
    QCOMPARE(hardCopy, dahrxHard);
    QCOMPARE(softCopy, dahrxSoft);
    QCOMPARE(hardCopy, sent);
    QCOMPARE(softCopy, sent);
}

int main(int argc, char** argv) {
    QTemporaryDir home;  // the windows' settings go to a private home folder
    qputenv("HOME", home.path().toLocal8Bit());
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    TarvikContactTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tarvik_contact_test.moc"
