// The emulated keyer as a logger meets it: a device at the configured path,
// opened, written and read like a serial port.
#include "winkeyer_emulator.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

// The test plays both sides: it is the logger at the file descriptor, and it stands in for the
// station by calling characterKeyed and transmissionEnded itself.
class WinKeyerEmulatorTest : public QObject {
    Q_OBJECT
private slots:
    void hostExchangeOverTheDevice();
    void clientLeavingStopsTheText();
    void existingFileIsNotReplaced();
};

namespace {
// Reads what arrives within a short while; the loop runs meanwhile so the
// emulator can answer.
QByteArray readFor(int fd, int ms) {
    QByteArray got;
    QElapsedTimer t;
    t.start();
    // Runs for the full time even after bytes have come, so a result also shows that nothing
    // further arrived, and an empty one that the keyer stayed silent.
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents();
        pollfd p{fd, POLLIN, 0};
        // Waits at most 10 ms at a time. The emulator lives in this same thread and could not
        // answer during a longer wait.
        if (poll(&p, 1, 10) > 0) {
            char b[64];
            const ssize_t n = ::read(fd, b, sizeof b);
            if (n > 0)
                got.append(b, int(n));
        }
    }
    return got;
}

int openAsLogger(const QString& path) {
    // Non-blocking, so a read cannot stall the loop, and O_NOCTTY keeps the device from becoming
    // the test's controlling terminal.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0) {
        termios tio{};
        tcgetattr(fd, &tio);
        // Raw mode passes each byte on unchanged and at once. Otherwise the terminal layer would
        // echo, translate control bytes and hold input back until a line ends.
        cfmakeraw(&tio);
        cfsetspeed(&tio, B1200);
        tcsetattr(fd, TCSANOW, &tio);
    }
    return fd;
}

void send(int fd, const QByteArray& bytes) { QCOMPARE(::write(fd, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size())); }
}

void WinKeyerEmulatorTest::hostExchangeOverTheDevice() {
    // Declared before the keyer, so the folder outlives it.
    QTemporaryDir home;
    const QString path = home.filePath(QStringLiteral("tarvik/keyer"));
    WinKeyerEmulator keyer(nullptr);
    QString error;
    QVERIFY2(keyer.open(path, &error), qPrintable(error));
    QCOMPARE(QFileInfo(path).symLinkTarget(), keyer.devicePath());
    QSignalSpy texts(&keyer, &LoggerLink::sendText);
    QSignalSpy speeds(&keyer, &LoggerLink::setWpm);

    const int fd = openAsLogger(path);
    QVERIFY(fd >= 0);
    // The length is given because the first byte is zero, which would end a plain C string.
    send(fd, QByteArray("\x00\x02", 2));
    QCOMPARE(readFor(fd, 200), QByteArray(1, char(23)));
    // 0x1e is 30, the speed the signal must carry.
    send(fd, QByteArray("\x02\x1e", 2));  // 30 WPM
    QTRY_COMPARE(speeds.count(), 1);
    QCOMPARE(speeds.at(0).at(0).toInt(), 30);
    send(fd, "TEST");
    QTRY_COMPARE(texts.count(), 1);
    QCOMPARE(texts.at(0).at(0).toString(), QStringLiteral("TEST"));
    QCOMPARE(readFor(fd, 100), QByteArray(1, char(0xc4)));
    keyer.characterKeyed(QStringLiteral("T"), false);
    QCOMPARE(readFor(fd, 100), QByteArray("T"));
    // Even the final T is reported with last false, so it is transmissionEnded that closes the
    // text here and brings the 0xc0 after the echoed letters.
    for (const char* c : {"E", "S", "T"})
        keyer.characterKeyed(QLatin1String(c), false);
    keyer.transmissionEnded(true);
    QCOMPARE(readFor(fd, 100), QByteArray("EST\xc0"));
    ::close(fd);

    keyer.close();
    QVERIFY(!QFileInfo(path).isSymLink());  // its own link goes with it
}

// A logger that quits (or crashes) mid-text: the keyer asks the station to stop.
void WinKeyerEmulatorTest::clientLeavingStopsTheText() {
    QTemporaryDir home;
    const QString path = home.filePath(QStringLiteral("keyer"));
    WinKeyerEmulator keyer(nullptr);
    QVERIFY(keyer.open(path));
    QSignalSpy aborts(&keyer, &LoggerLink::abort);
    int fd = openAsLogger(path);
    // The opening bytes and the text arrive in one write, so the keyer must go on reading after
    // the command.
    send(fd, QByteArray("\x00\x02", 2) + "CQ CQ CQ");
    // Only the first byte is compared, since more may follow it once the text is under way.
    QCOMPARE(readFor(fd, 200).left(1), QByteArray(1, char(23)));
    ::close(fd);
    QTRY_COMPARE(aborts.count(), 1);
    // The next logger finds the keyer closed, as after a power cycle.
    fd = openAsLogger(path);
    QVERIFY(fd >= 0);
    // The text comes without the opening bytes and must get no answer for 600 ms; the opening
    // bytes then work as for the first logger.
    send(fd, "E");
    QCOMPARE(readFor(fd, 600), QByteArray());
    send(fd, QByteArray("\x00\x02", 2));
    QCOMPARE(readFor(fd, 200), QByteArray(1, char(23)));
    ::close(fd);
}

void WinKeyerEmulatorTest::existingFileIsNotReplaced() {
    QTemporaryDir home;
    const QString path = home.filePath(QStringLiteral("keyer"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("mine");
    file.close();
    WinKeyerEmulator keyer(nullptr);
    QString error;
    // Refusing is not enough: the file is read back below to show that its content was not
    // touched.
    QVERIFY(!keyer.open(path, &error));
    QVERIFY(error.contains(QStringLiteral("not replaced")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("mine"));
}

// The emulator needs an event loop but no display, so the test runs on a QCoreApplication.
QTEST_GUILESS_MAIN(WinKeyerEmulatorTest)
#include "winkeyer_emulator_test.moc"
