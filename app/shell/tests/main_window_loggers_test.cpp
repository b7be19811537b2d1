// Loggers keying the station: the cwdaemon UDP server side by side with
// Debian's cwdaemon, and every end of a logger's text, with real audio (a
// private PulseAudio server), Hamlib's dummy rig and a recording keying output.
#include "main_window.h"
#include "recording_output.h"
#include "settings.h"
#include "window_probe.h"
#include "ws_clients.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

namespace {
// UDP ports free on this machine now (held together, so they differ),
// away from the daemon's usual 6789.
QList<quint16> freePorts(int count) {
    std::vector<std::unique_ptr<QUdpSocket>> held;
    QList<quint16> ports;
    for (int i = 0; i < count; ++i) {
        held.push_back(std::make_unique<QUdpSocket>());
        held.back()->bind(QHostAddress::LocalHost, 0);
        ports.append(held.back()->localPort());
    }
    return ports;
}

struct Reply {
    QByteArray bytes;
    qint64 afterMs = -1;  // from the last request sent
};

// Sends the requests in order to one server and waits for one reply.
Reply exchange(quint16 port, const QList<QByteArray>& requests, int timeoutMs) {
    QUdpSocket socket;
    socket.bind(QHostAddress::LocalHost, 0);
    QElapsedTimer clock;
    for (const QByteArray& r : requests) {
        socket.writeDatagram(r, QHostAddress::LocalHost, port);
        clock.start();
        QTest::qWait(20);
    }
    Reply reply;
    while (clock.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (socket.hasPendingDatagrams()) {
            reply.afterMs = clock.elapsed();
            reply.bytes.resize(int(socket.pendingDatagramSize()));
            socket.readDatagram(reply.bytes.data(), reply.bytes.size());
            break;
        }
    }
    return reply;
}

// The null sink's monitor as dahrx reads it, from now until the reply.
class Recording {
public:
    explicit Recording(const QString& file) {
        parec.setStandardOutputFile(file);
        parec.start(QStringLiteral("parec"), {"-d", "cw_rx", "--raw", "--format=float32le", "--rate=8000",
                                              "--channels=1", "--latency-msec=10"});
        parec.waitForStarted();
        QTest::qWait(300);
    }
    ~Recording() { stop(); }
    void stop() {
        if (parec.state() == QProcess::NotRunning)
            return;
        QTest::qWait(300);
        parec.terminate();
        parec.waitForFinished();
    }

private:
    QProcess parec;
};

struct Decoded {
    QString text;
    QList<int> marksMs;
};

Decoded decode(const QString& file) {
    QProcess dahrx;
    dahrx.setStandardInputFile(file);
    // The key-down decisions time each mark from the samples; soft
    // decisions give lengths in frames of a quarter dit.
    dahrx.start(qEnvironmentVariable("DAHRX"), {"--stdin", "--hard", "--elements", "--freq", "800"});
    dahrx.waitForFinished(30000);
    Decoded d;
    d.text = QString::fromUtf8(dahrx.readAllStandardOutput()).simplified();
    static const QRegularExpression mark(QStringLiteral("[.-]\\((\\d+)ms"));
    auto it = mark.globalMatch(QString::fromUtf8(dahrx.readAllStandardError()));
    while (it.hasNext())
        d.marksMs.append(it.next().captured(1).toInt());
    return d;
}

int openAsLogger(const QString& path) {
    // Not inherited: a process the test starts later (the API client) would
    // keep the device open, and closing it here would not hang it up.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios tio{};
    tcgetattr(fd, &tio);
    cfmakeraw(&tio);
    tcsetattr(fd, TCSANOW, &tio);
    return fd;
}
}  // namespace

class MainWindowLoggersTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void repliesSideBySide_data();
    void repliesSideBySide();
    void recordingsSideBySide();
    void serverAddressIsShown_data();
    void serverAddressIsShown();
    void everyLoggerEndUnkeys_data();
    void everyLoggerEndUnkeys();

private:
    int keyDowns() const {
        std::lock_guard<std::mutex> hold(log.lock);
        return int(std::count(log.keys.begin(), log.keys.end(), true));
    }
    bool active() const { return probe->tx()->isTransmitting() || probe->keyer()->isRunning(); }
    void writeKeyer(const QByteArray& bytes) {
        QCOMPARE(::write(keyerFd, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
    }

    QTemporaryDir home;
    // Picked once: the daemon keeps its port for the whole run.
    quint16 ourPort = 0;
    quint16 daemonPort = 0;
    quint16 sparePort = 0;
    quint16 apiPort = 0;
    QProcess daemon;
    OutputLog log;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<MainWindowProbe> probe;
    int keyerFd = -1;
};

void MainWindowLoggersTest::initTestCase() {
    const bool ci = qEnvironmentVariable("CI") == QLatin1String("true");
    const QList<quint16> ports = freePorts(3);
    ourPort = ports[0];
    daemonPort = ports[1];
    sparePort = ports[2];
    QTcpServer tcp;
    QVERIFY(tcp.listen(QHostAddress::LocalHost, 0));
    apiPort = tcp.serverPort();
    daemon.setProgram(QStringLiteral("cwdaemon"));
    // No keying device; its sound goes to the private server's null sink,
    // where the window's transmit audio goes too.
    daemon.setArguments({"-n", "-d", "null", "-x", "p", "-y", "n", "-p", QString::number(daemonPort)});
    daemon.start();
    if (!daemon.waitForStarted()) {
        if (ci)
            QFAIL("cwdaemon is not installed");
        QSKIP("cwdaemon is not installed (scripts/install_deps.sh)");
    }
    QTest::qWait(300);
    QVERIFY(daemon.state() == QProcess::Running);
}

void MainWindowLoggersTest::cleanupTestCase() {
    daemon.terminate();
    daemon.waitForFinished();
}

void MainWindowLoggersTest::init() {
    QFile::remove(settingsFilePath());
    Settings& s = Settings::instance();
    s.load();
    s.wsEnabled = true;
    s.wsPort = apiPort;
    s.rigModel = 1;
    s.rigPort = QStringLiteral("/dev/ttyUSB0");
    s.rigPttType = RigPttCat;
    s.txWpm = 24;  // the daemon's own starting speed
    s.keyingServerPort = ourPort;
    s.keyerEmulationPath = home.filePath(QStringLiteral("keyer"));
    log = OutputLog();
    window = std::make_unique<MainWindow>();
    probe = std::make_unique<MainWindowProbe>(window.get());
    window->show();
    QTRY_VERIFY(probe->rig()->isConnected());
    probe->keyer()->setOutput(std::make_unique<RecordingOutput>(log));
    QVERIFY(probe->keyer()->openOutput());
    keyerFd = openAsLogger(s.keyerEmulationPath);
    QVERIFY(keyerFd >= 0);
}

void MainWindowLoggersTest::cleanup() {
    if (keyerFd >= 0)
        ::close(keyerFd);
    keyerFd = -1;
    probe.reset();
    window.reset();
    QVERIFY(!QFileInfo(home.filePath(QStringLiteral("keyer"))).isSymLink());
}

void MainWindowLoggersTest::repliesSideBySide_data() {
    QTest::addColumn<QList<QByteArray>>("requests");
    QTest::addColumn<QByteArray>("reply");
    // How far the replies may lie apart, 0 for not compared. Measured: 3 to
    // 13 ms for one text; for two, the daemon puts about 120 ms more than a
    // letter gap between them (60 to 103 ms later than here).
    QTest::addColumn<int>("toleranceMs");
    QTest::newRow("caret") << QList<QByteArray>{"\x1b" "220", "PARIS^"} << QByteArray("PARIS\r\n") << 100;
    QTest::newRow("reply request")
        << QList<QByteArray>{"\x1b" "225", "\x1b" "hQSO 7", "TEST"} << QByteArray("hQSO 7\r\n") << 100;
    QTest::newRow("out-of-range speed keeps the last one")
        << QList<QByteArray>{"\x1b" "230", "\x1b" "261", "\x1b" "3700", "\x1b" "35000", "CQ^"}
        << QByteArray("CQ\r\n") << 100;
    QTest::newRow("texts queue up")
        << QList<QByteArray>{"\x1b" "228", "CQ", "\x1b" "hDONE", "DE K1ABC"} << QByteArray("hDONE\r\n") << 200;
    // The daemon reopens its sound output on a reset, which delays it.
    QTest::newRow("weight, word mode and reset")
        << QList<QByteArray>{"\x1b" "740", "\x1b" "6", "\x1b" "0", "\x1b" "7-51", "EE^"} << QByteArray("EE\r\n")
        << 0;
}

// The same requests to both servers give the same reply, and the reply
// comes once the text has been keyed at the requested speed.
void MainWindowLoggersTest::repliesSideBySide() {
    QFETCH(QList<QByteArray>, requests);
    const Reply daemonReply = exchange(daemonPort, requests, 8000);
    const Reply ours = exchange(ourPort, requests, 8000);
    QTEST(daemonReply.bytes, "reply");
    QTEST(ours.bytes, "reply");
    const qint64 difference = ours.afterMs - daemonReply.afterMs;
    qInfo("reply after %lld ms here, %lld ms from cwdaemon (difference %lld ms)", ours.afterMs,
          daemonReply.afterMs, difference);
    // Both reply with the last mark.
    QFETCH(int, toleranceMs);
    if (toleranceMs > 0)
        QVERIFY2(qAbs(difference) <= toleranceMs, "reply timing differs from the daemon's");
    QVERIFY(!log.lineDown());
    QTRY_VERIFY(!probe->rig()->isPttOn());
}

// The same text from both, recorded off the null sink and decoded with
// dahrx: the same characters with marks of the same lengths.
void MainWindowLoggersTest::recordingsSideBySide() {
    const QList<QByteArray> requests{"\x1b" "225", "\x1b" "3800", "CQ TEST DE K1ABC^"};
    const QString daemonFile = home.filePath(QStringLiteral("cwdaemon.f32"));
    const QString ourFile = home.filePath(QStringLiteral("tarvik.f32"));
    {
        Recording recording(daemonFile);
        QCOMPARE(exchange(daemonPort, requests, 10000).bytes, QByteArray("CQ TEST DE K1ABC\r\n"));
    }
    {
        Recording recording(ourFile);
        QCOMPARE(exchange(ourPort, requests, 10000).bytes, QByteArray("CQ TEST DE K1ABC\r\n"));
    }
    const Decoded theirs = decode(daemonFile);
    const Decoded ours = decode(ourFile);
    QCOMPARE(theirs.text, QStringLiteral("CQ TEST DE K1ABC"));
    QCOMPARE(ours.text, theirs.text);
    QCOMPARE(ours.marksMs.size(), theirs.marksMs.size());
    int worst = 0;
    for (int i = 0; i < ours.marksMs.size(); ++i)
        worst = std::max(worst, qAbs(ours.marksMs[i] - theirs.marksMs[i]));
    qInfo("%lld marks; largest difference of a mark's length %d ms", qlonglong(ours.marksMs.size()), worst);
    // A dit lasts 48 ms at 25 WPM; the decoder measures either within a few
    // milliseconds.
    QVERIFY(worst <= 12);
}

void MainWindowLoggersTest::serverAddressIsShown_data() {
    QTest::addColumn<QString>("bind");
    QTest::addColumn<quint16>("port");
    QTest::addColumn<QString>("message");
    QTest::newRow("all interfaces warn") << "0.0.0.0" << sparePort
                                         << "Warning: any host on the network can then key the transmitter.";
    QTest::newRow("port taken") << "127.0.0.1" << daemonPort
                                << QStringLiteral("Keying server: cannot listen on 127.0.0.1:%1").arg(daemonPort);
    QTest::newRow("not an address") << "example.invalid" << sparePort
                                    << "Keying server: cannot listen on example.invalid";
}

void MainWindowLoggersTest::serverAddressIsShown() {
    QFETCH(QString, bind);
    QFETCH(quint16, port);
    probe.reset();
    window.reset();
    Settings& s = Settings::instance();
    s.keyingServerBind = bind;
    s.keyingServerPort = port;
    window = std::make_unique<MainWindow>();
    QFETCH(QString, message);
    const QString shown = window->statusBar()->currentMessage();
    QVERIFY2(shown.contains(message), qPrintable(shown));
}

void MainWindowLoggersTest::everyLoggerEndUnkeys_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("end");
    QTest::newRow("UDP: text keyed") << "udp" << "done";
    QTest::newRow("UDP: abort request") << "udp" << "abort";
    QTest::newRow("UDP: reset request") << "udp" << "reset";
    QTest::newRow("UDP: abort from the window") << "udp" << "window";
    QTest::newRow("keyer: text keyed") << "keyer" << "done";
    QTest::newRow("keyer: clear buffer") << "keyer" << "abort";
    QTest::newRow("keyer: host close") << "keyer" << "close";
    QTest::newRow("keyer: logger leaves") << "keyer" << "leave";
    QTest::newRow("keyer: abort from the window") << "keyer" << "window";
    QTest::newRow("API text takes over") << "udp" << "takeover";
}

// However a logger's text ends, the key is up, PTT released and the audio
// stopped, and an API client hears it start and end.
void MainWindowLoggersTest::everyLoggerEndUnkeys() {
    QFETCH(QString, path);
    QFETCH(QString, end);
    WsClients api(apiPort);
    QCOMPARE(api.openOne(1), 0);
    QVERIFY(!api.nextEvent(1, QStringLiteral("hello")).isEmpty());
    QUdpSocket udp;
    const bool viaUdp = path == QLatin1String("udp");
    if (viaUdp) {
        udp.writeDatagram("\x1b" "240", QHostAddress::LocalHost, ourPort);
        udp.writeDatagram("TEST", QHostAddress::LocalHost, ourPort);
        udp.writeDatagram(" TEST", QHostAddress::LocalHost, ourPort);
    } else {
        writeKeyer(QByteArray("\x00\x02", 2));
        // 20 WPM: the first text lasts over a second, so the end below comes
        // while it is on air even on a loaded machine.
        writeKeyer(QByteArray("\x02\x14", 2) + "TEST");
    }
    QTRY_VERIFY(probe->rig()->isPttOn());
    QTRY_VERIFY(log.lineDown());
    // A second text waits behind the first, so an end must drop it too.
    if (!viaUdp) {
        writeKeyer(" TEST");
        QTest::qWait(100);  // read by the keyer before the end comes
    }
    QVERIFY(active());
    if (end == QLatin1String("abort"))
        viaUdp ? void(udp.writeDatagram("\x1b" "4", QHostAddress::LocalHost, ourPort)) : writeKeyer("\x0a");
    else if (end == QLatin1String("reset"))
        udp.writeDatagram("\x1b" "0", QHostAddress::LocalHost, ourPort);
    else if (end == QLatin1String("close"))
        writeKeyer(QByteArray("\x00\x03", 2));
    else if (end == QLatin1String("leave")) {
        ::close(keyerFd);
        keyerFd = -1;
    } else if (end == QLatin1String("window"))
        window->abortTransmit();
    else if (end == QLatin1String("takeover"))
        window->sendText(QStringLiteral("E"));
    if (end == QLatin1String("done"))
        QTRY_COMPARE_WITH_TIMEOUT(keyDowns(), 12, 8000);  // both texts, T E S T twice
    QTRY_VERIFY_WITH_TIMEOUT(!active(), 5000);
    QVERIFY(!log.lineDown());
    QTRY_VERIFY(!probe->rig()->isPttOn());
    QStringList txEvents;
    // A loaded machine may hold the end's event back; once it has come, a
    // short wait shows that nothing follows it.
    const auto wait = [&txEvents] { return txEvents.contains(QStringLiteral("tx.finished")) ? 300 : 5000; };
    for (QJsonObject m = api.nextNonStatus(1); !m.isEmpty(); m = api.nextNonStatus(1, wait())) {
        const QString event = m.value(QLatin1String("event")).toString();
        if (event.startsWith(QLatin1String("tx.")))
            txEvents.append(event);
    }
    QVERIFY2(!txEvents.isEmpty(), "no tx event");
    QCOMPARE(txEvents.first(), QStringLiteral("tx.started"));
    QVERIFY2(txEvents.last() == QStringLiteral("tx.finished"), qPrintable(txEvents.join(QLatin1Char(' '))));
    // Nothing of the stopped text, nor of the one behind it, comes later.
    const int downs = keyDowns();
    QTest::qWait(600);
    QVERIFY(!active());
    QCOMPARE(keyDowns(), downs);
    QVERIFY(!probe->rig()->isPttOn());
}

QTEST_MAIN(MainWindowLoggersTest)
#include "main_window_loggers_test.moc"
