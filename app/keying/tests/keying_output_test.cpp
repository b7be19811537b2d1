// Serial-line and GPIO keying outputs. The serial lines are watched through
// the ioctl seam; GPIO runs against a temporary folder shaped like sysfs.
#include "gpio_keying.h"
#include "pseudo_terminal.h"
#include "serial_line_keying.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {
// Records every modem-control request instead of making it.
class RecordingModemControl : public ModemControl {
public:
    int ioctl(int fd, unsigned long request, int bits) override {
        calls << QStringLiteral("%1 %2 %3")
                     .arg(fd)
                     .arg(request == TIOCMBIS ? QStringLiteral("raise") : QStringLiteral("drop"))
                     .arg(bits == TIOCM_RTS ? QStringLiteral("RTS") : QStringLiteral("DTR"));
        return 0;
    }
    QStringList calls;
};

bool descriptorOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

bool makeFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly);
}

// A sysfs GPIO folder: an export file and, when given, an exported pin.
struct FakeSysfs {
    QTemporaryDir root;
    QString path(const QString& name) const { return root.path() + u'/' + name; }
    bool exportPin(int pin) const {
        const QString dir = path(QStringLiteral("gpio%1").arg(pin));
        return QDir().mkpath(dir) && makeFile(dir + QStringLiteral("/direction")) &&
               makeFile(dir + QStringLiteral("/value"));
    }
};
}

class KeyingOutputTest : public QObject {
    Q_OBJECT
private slots:
    void serialLines_data();
    void serialLines();
    void sharedDescriptorStaysOpen();
    void serialOpenFailure_data();
    void serialOpenFailure();
    void networkRigConnectionRefused();
    void borrowedDescriptorGoneIsLeftAlone();
    void realPseudoTerminal();

    void gpioLevels_data();
    void gpioLevels();
    void gpioExportsAbsentPin();
    void gpioFailures_data();
    void gpioFailures();
};

void KeyingOutputTest::serialLines_data() {
    QTest::addColumn<bool>("useDtr");
    QTest::addColumn<bool>("invert");
    QTest::addColumn<QString>("up");
    QTest::addColumn<QString>("down");
    QTest::newRow("RTS") << false << false << "drop RTS" << "raise RTS";
    QTest::newRow("RTS inverted") << false << true << "raise RTS" << "drop RTS";
    QTest::newRow("DTR") << true << false << "drop DTR" << "raise DTR";
    QTest::newRow("DTR inverted") << true << true << "raise DTR" << "drop DTR";
}

void KeyingOutputTest::serialLines() {
    QFETCH(bool, useDtr);
    QFETCH(bool, invert);
    QFETCH(QString, up);
    QFETCH(QString, down);

    QTemporaryFile port;  // any openable node will do; the lines go to the seam
    QVERIFY(port.open());
    RecordingModemControl lines;
    SerialLineKeying output(port.fileName(), useDtr, invert, -1, lines);
    QVERIFY(!output.isOpen());
    QVERIFY(lines.calls.isEmpty());  // construction touches nothing

    QVERIFY(output.open());
    QVERIFY(output.isOpen());
    QCOMPARE(lines.calls.size(), 1);
    const QString fd = lines.calls[0].section(u' ', 0, 0);
    // The port is put at key-up before anything else: adapters raise the
    // lines as they open.
    QCOMPARE(lines.calls[0], fd + u' ' + up);
    output.setKey(true);
    output.setKey(false);
    output.close();
    QVERIFY(!output.isOpen());
    QCOMPARE(lines.calls, (QStringList{fd + u' ' + up, fd + u' ' + down, fd + u' ' + up, fd + u' ' + up}));
    QVERIFY(!descriptorOpen(fd.toInt()));

    // Closed: nothing reaches the line any more.
    output.setKey(true);
    output.close();
    QCOMPARE(lines.calls.size(), 4);
}

void KeyingOutputTest::sharedDescriptorStaysOpen() {
    QTemporaryFile port;
    QVERIFY(port.open());
    const int rigFd = static_cast<int>(port.handle());
    const QString rig = QString::number(rigFd);
    RecordingModemControl lines;
    {
        SerialLineKeying output(QString(), false, false, rigFd, lines);
        QVERIFY(output.open());
        // Hamlib has set the lines as the rig settings say; open leaves them.
        QVERIFY(lines.calls.isEmpty());
        output.setKey(true);
        output.close();
        QVERIFY(descriptorOpen(rigFd));
        QVERIFY(output.open());
        output.setKey(true);
    }  // destroyed while open and keyed down
    QCOMPARE(lines.calls, (QStringList{rig + " raise RTS", rig + " drop RTS", rig + " raise RTS",
                                       rig + " drop RTS"}));
    QVERIFY(descriptorOpen(rigFd));
}

void KeyingOutputTest::serialOpenFailure_data() {
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("message");
    // A shared-port output while the rig is not connected has no path at all.
    QTest::newRow("shared port without rig") << "" << "Cannot open : No such file or directory";
    QTest::newRow("missing device") << "/nonexistent/ttyUSB9"
                                    << "Cannot open /nonexistent/ttyUSB9: No such file or directory";
}

void KeyingOutputTest::serialOpenFailure() {
    QFETCH(QString, port);
    QFETCH(QString, message);
    RecordingModemControl lines;
    SerialLineKeying output(port, false, false, -1, lines);
    QString error;
    QVERIFY(!output.open(&error));
    QCOMPARE(error, message);
    QVERIFY(!output.isOpen());
    output.setKey(true);
    output.close();
    QVERIFY(lines.calls.isEmpty());
    QVERIFY(!output.open());  // no message asked for, still a plain failure
}

// A network rig's descriptor is a socket: keying it would silently do nothing.
void KeyingOutputTest::networkRigConnectionRefused() {
    int pair[2];
    QCOMPARE(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    RecordingModemControl lines;
    SerialLineKeying output(QString(), false, false, pair[0], lines);
    QString error;
    QVERIFY(!output.open(&error));
    QCOMPARE(error, QStringLiteral("Cannot share the rig port: a network rig has no lines to key"));
    QVERIFY(!output.isOpen());
    output.setKey(true);
    output.close();
    QVERIFY(lines.calls.isEmpty());
    QVERIFY(descriptorOpen(pair[0]));  // still the rig's
    ::close(pair[0]);
    ::close(pair[1]);
}

// The rig closes its port (connection lost) and the number comes back as
// another file: keying must not reach that file, and the output reports
// itself closed so the next transmission borrows the rig's new descriptor.
void KeyingOutputTest::borrowedDescriptorGoneIsLeftAlone() {
    QTemporaryFile port, other;
    QVERIFY(port.open() && other.open());
    const int rigFd = ::dup(static_cast<int>(port.handle()));
    QVERIFY(rigFd >= 0);
    RecordingModemControl lines;
    SerialLineKeying output(QString(), false, false, rigFd, lines);
    QVERIFY(output.open());
    output.setKey(true);
    QCOMPARE(lines.calls.size(), 1);

    QCOMPARE(::dup2(static_cast<int>(other.handle()), rigFd), rigFd);
    QVERIFY(!output.isOpen());
    output.setKey(false);
    output.close();
    QCOMPARE(lines.calls.size(), 1);
    QVERIFY(descriptorOpen(rigFd));  // the other file's, untouched

    ::close(rigFd);
    SerialLineKeying closedPort(QString(), false, false, rigFd, lines);
    QString error;
    QVERIFY(!closedPort.open(&error));
    QCOMPARE(error, QStringLiteral("Cannot open : Bad file descriptor"));
}

void KeyingOutputTest::realPseudoTerminal() {
    PseudoTerminal pty;
    QVERIFY(pty.master >= 0);
    // A pseudo-terminal has no modem lines: the line ioctls fail on it.
    const int probe = ::open(pty.slavePath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    QVERIFY(probe >= 0);
    int bits = TIOCM_RTS;
    QCOMPARE(ioctl(probe, TIOCMBIS, &bits), -1);
    QCOMPARE(errno, ENOTTY);
    ::close(probe);

    SerialLineKeying output(pty.slavePath(), false, false, -1);
    QString error;
    QVERIFY2(output.open(&error), qPrintable(error));
    QVERIFY(holdsOpen(pty.slavePath()));
    // Keying carries on through the failures.
    output.setKey(true);
    output.setKey(false);
    QVERIFY(output.isOpen());
    output.close();
    QVERIFY(!output.isOpen());
    QVERIFY(!holdsOpen(pty.slavePath()));
}

void KeyingOutputTest::gpioLevels_data() {
    QTest::addColumn<bool>("invert");
    QTest::addColumn<QByteArray>("up");
    QTest::addColumn<QByteArray>("down");
    QTest::newRow("plain") << false << QByteArray("0") << QByteArray("1");
    QTest::newRow("inverted") << true << QByteArray("1") << QByteArray("0");
}

void KeyingOutputTest::gpioLevels() {
    QFETCH(bool, invert);
    QFETCH(QByteArray, up);
    QFETCH(QByteArray, down);

    FakeSysfs sysfs;  // pin 17 already exported
    QVERIFY(sysfs.exportPin(17));
    const QString value = sysfs.path(QStringLiteral("gpio17/value"));
    {
        GpioKeying output(17, invert, sysfs.root.path());
        QVERIFY(!output.isOpen());
        QString error;
        QVERIFY2(output.open(&error), qPrintable(error));
        QVERIFY(!QFile::exists(sysfs.path(QStringLiteral("export"))));  // nothing exported again
        QCOMPARE(readFile(sysfs.path(QStringLiteral("gpio17/direction"))), QByteArray("out"));
        QCOMPARE(readFile(value), up);  // idle level right after open
        output.setKey(true);
        QCOMPARE(readFile(value), down);
        output.setKey(false);
        QCOMPARE(readFile(value), up);
        output.close();
        QVERIFY(!output.isOpen());
        QCOMPARE(readFile(value), up);
        output.setKey(true);  // closed: no effect
        QCOMPARE(readFile(value), up);

        QVERIFY(output.open());
        output.setKey(true);
    }  // destroyed while keyed down
    QCOMPARE(readFile(value), up);
    QVERIFY(QFile::exists(value));  // the pin stays exported
    QVERIFY(!QFile::exists(sysfs.path(QStringLiteral("unexport"))));
}

void KeyingOutputTest::gpioExportsAbsentPin() {
    FakeSysfs sysfs;
    QVERIFY(makeFile(sysfs.path(QStringLiteral("export"))));
    // Plays the kernel: the pin's folder appears a little after the export.
    std::atomic<bool> exported{false};
    std::thread kernel([&] {
        for (int i = 0; i < 200 && !exported; ++i) {
            if (readFile(sysfs.path(QStringLiteral("export"))) == "4") {
                QThread::msleep(120);
                exported = sysfs.exportPin(4);
            }
            QThread::msleep(5);
        }
    });
    GpioKeying output(4, false, sysfs.root.path());
    QString error;
    const bool opened = output.open(&error);
    kernel.join();
    QVERIFY(exported);
    QVERIFY2(opened, qPrintable(error));
    QCOMPARE(readFile(sysfs.path(QStringLiteral("gpio4/direction"))), QByteArray("out"));
    QCOMPARE(readFile(sysfs.path(QStringLiteral("gpio4/value"))), QByteArray("0"));
}

void KeyingOutputTest::gpioFailures_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("message");
    QTest::newRow("export not writable") << "export/" << "Cannot export GPIO pin — check permissions";
    // The export is written but the pin never appears: about a second of
    // waiting, then the direction file is missing.
    QTest::newRow("pin never appears") << "export" << "Cannot set GPIO22 direction";
    QTest::newRow("direction not writable") << "gpio22/value gpio22/direction/"
                                            << "Cannot set GPIO22 direction";
    QTest::newRow("value not writable") << "gpio22/direction gpio22/value/"
                                        << "Cannot open GPIO22 value: Is a directory";
}

void KeyingOutputTest::gpioFailures() {
    QFETCH(QString, setup);
    QFETCH(QString, message);
    // Files to create; a trailing "/" makes a folder, which no write can open
    // even for root.
    FakeSysfs sysfs;
    for (const QString& entry : setup.split(u' ', Qt::SkipEmptyParts)) {
        const QString path = sysfs.path(entry);
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QVERIFY(entry.endsWith(u'/') ? QDir().mkpath(path) : makeFile(path));
    }
    GpioKeying output(22, false, sysfs.root.path());
    QString error;
    QVERIFY(!output.open(&error));
    QCOMPARE(error, message);
    QVERIFY(!output.isOpen());
    output.setKey(true);
    output.close();
}

QTEST_MAIN(KeyingOutputTest)
#include "keying_output_test.moc"
