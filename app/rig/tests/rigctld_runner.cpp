#include "rigctld_runner.h"

#include <QDir>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <signal.h>
#include <sys/prctl.h>

namespace {
constexpr int READY_TIMEOUT_MS = 5000;
constexpr int IO_TIMEOUT_MS = 3000;

// Below the kernel's ephemeral range (from 32768 by default): a connection
// to an unused port in that range can connect to itself, and would look like
// a listening rigctld while taking its port.
constexpr int PORT_FIRST = 10000;
constexpr int PORT_COUNT = 20000;

// Threads of a running process; rigctld runs one per client besides its own.
int threadCount(qint64 pid) {
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    return int(tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}
}

quint16 freeLocalPort() {
    const int start = int(QRandomGenerator::global()->bounded(PORT_COUNT));
    for (int i = 0; i < PORT_COUNT; ++i) {
        const auto port = quint16(PORT_FIRST + (start + i) % PORT_COUNT);
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, port))
            return port;
    }
    return 0;
}

RigctldRunner::~RigctldRunner() { stop(); }

bool RigctldRunner::start(QString* why) {
    stop();
    if (port == 0)
        port = freeLocalPort();
    if (port == 0) {
        *why = QStringLiteral("no free port on 127.0.0.1");
        return false;
    }
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A test that aborts runs no destructor; rigctld must not outlive it, or
    // it keeps ctest's output pipe open and ctest waits for ever.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    process.start(QStringLiteral("rigctld"), {"-m", "1", "-P", "RIG", "-T", "127.0.0.1", "-t",
                                              QString::number(port)});
    if (!process.waitForStarted()) {
        *why = QStringLiteral("rigctld did not start: %1").arg(process.errorString());
        return false;
    }
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < READY_TIMEOUT_MS) {
        if (process.state() != QProcess::Running) {
            *why = QStringLiteral("rigctld exited with %1").arg(process.exitCode());
            return false;
        }
        // Accepting is not enough: a rigctld still starting up drops clients.
        if (!commandOnce(QStringLiteral("f")).isEmpty())
            return true;
        QThread::msleep(20);
    }
    *why = QStringLiteral("rigctld does not accept connections on port %1").arg(port);
    stop();
    return false;
}

void RigctldRunner::stop() {
    if (process.state() == QProcess::NotRunning)
        return;
    resume();  // a stopped process would not act on the termination
    process.terminate();
    if (!process.waitForFinished(IO_TIMEOUT_MS)) {
        process.kill();
        process.waitForFinished(IO_TIMEOUT_MS);
    }
}

// processId() is 0 once the process is gone, and kill(0, ...) would signal
// the whole process group.
bool RigctldRunner::signalOwn(int signal) {
    const qint64 id = pid();
    return process.state() == QProcess::Running && id > 0 && ::kill(pid_t(id), signal) == 0;
}

void RigctldRunner::pause() {
    if (!paused && signalOwn(SIGSTOP))
        paused = true;
}

void RigctldRunner::resume() {
    if (paused && signalOwn(SIGCONT))
        paused = false;
}

QString RigctldRunner::address() const { return QStringLiteral("127.0.0.1:%1").arg(port); }

// rigctld closes a departing client's socket more than once, so a client
// that connects meanwhile and gets the same descriptor is dropped. The
// observer's own clients are waited out (see commandOnce), but one of the
// program under test may still be leaving; the commands used here can be
// repeated, so the observer asks again.
QString RigctldRunner::command(const QString& line) const {
    for (int attempt = 1; attempt <= 3; ++attempt) {
        const QString reply = commandOnce(line);
        if (!reply.isNull())
            return reply;
        qWarning("rigctld gave no reply to '%s' (attempt %d)", qPrintable(line), attempt);
    }
    return QString();
}

// Returns only once rigctld has let go of this client wholly (its thread is
// gone), so the next client, the program under test's above all, cannot be
// the one dropped by the teardown's extra close.
QString RigctldRunner::commandOnce(const QString& line) const {
    const int threadsBefore = threadCount(pid());
    QString reply;
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (!socket.waitForConnected(IO_TIMEOUT_MS))
            return QString();
        socket.write(line.toLatin1() + '\n');
        QElapsedTimer waited;
        waited.start();
        while (!socket.canReadLine() && socket.state() == QAbstractSocket::ConnectedState &&
               waited.elapsed() < IO_TIMEOUT_MS)
            socket.waitForReadyRead(100);
        if (!socket.canReadLine())
            return QString();
        reply = QString::fromLatin1(socket.readLine()).trimmed();
    }
    QElapsedTimer waited;
    waited.start();
    while (threadCount(pid()) > threadsBefore && waited.elapsed() < IO_TIMEOUT_MS)
        QThread::msleep(1);
    return reply;
}
