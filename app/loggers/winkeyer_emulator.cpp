/*
 * Carries bytes between a pseudo-terminal and the keyer protocol, and turns the protocol's actions
 * into signals for the station. Bytes from the client arrive in onReadable(), and station reports
 * arrive through the public calls; both change the protocol's state and then call flush(), which
 * writes the replies and emits the requests. Gaps between texts are timed here: a Pause action
 * starts pauseTimer, whose timeout resumes the protocol. open() creates the terminal and a link to
 * it, and close() takes both away.
 */
#include "winkeyer_emulator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace {
constexpr int IDLE_POLL_MS = 250;

// Reads errno, so it has to be called before anything else can change it.
QString systemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

QString expandHome(const QString& path) {
    // "~/keyer" becomes the home path plus "/keyer"; a form such as "~name" is left as it is.
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}

// The terminal passes bytes untouched, as a serial line does.
bool makeRaw(const QString& slave) {
    // O_NOCTTY keeps the device from becoming this process's controlling terminal. The attributes
    // belong to the terminal, not to this descriptor, so they outlast its closing.
    const int fd = ::open(QFile::encodeName(slave).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    termios tio{};
    const bool ok = tcgetattr(fd, &tio) == 0 && (cfmakeraw(&tio), tcsetattr(fd, TCSANOW, &tio) == 0);
    ::close(fd);
    return ok;
}
}  // namespace

WinKeyerEmulator::WinKeyerEmulator(QObject* parent)
    : LoggerLink(parent), idlePoll(new QTimer(this)), pauseTimer(new QTimer(this)) {
    idlePoll->setSingleShot(true);
    idlePoll->setInterval(IDLE_POLL_MS);
    connect(idlePoll, &QTimer::timeout, this, [this] {
        if (notifier)
            notifier->setEnabled(true);
    });
    pauseTimer->setSingleShot(true);
    // resume() only queues the next text; without the flush() it would not reach the station.
    connect(pauseTimer, &QTimer::timeout, this, [this] {
        protocol.resume();
        flush();
    });
}

WinKeyerEmulator::~WinKeyerEmulator() { close(); }

bool WinKeyerEmulator::open(const QString& path, QString* error) {
    auto fail = [error](const QString& message) {
        if (error)
            *error = message;
        return false;
    };
    // Any earlier terminal goes first, so a failed open() leaves the emulator closed.
    close();
    const QString target = expandHome(path);
    const QFileInfo existing(target);
    // Links are tested before exists(), which follows them and reports false for a link whose
    // terminal is gone.
    if (existing.isSymLink()) {
        if (!existing.symLinkTarget().startsWith(QLatin1String("/dev/pts/")))
            return fail(QStringLiteral("%1 links elsewhere; not replaced").arg(target));
        QFile::remove(target);
    } else if (existing.exists()) {
        return fail(QStringLiteral("%1 exists; not replaced").arg(target));
    }
    // Non-blocking, so that a read without data returns EAGAIN instead of stalling the event loop.
    master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        // The reason is taken before close(), whose own calls may overwrite errno.
        const QString reason = systemError();
        close();
        return fail(QStringLiteral("Cannot create a terminal: %1").arg(reason));
    }
    slaveName = QString::fromLocal8Bit(ptsname(master));
    QDir().mkpath(QFileInfo(target).absolutePath());
    // Raw mode is set before the link appears, so a client that finds the link never meets a
    // terminal that still echoes or translates bytes.
    if (!makeRaw(slaveName) || ::symlink(QFile::encodeName(slaveName).constData(),
                                         QFile::encodeName(target).constData()) != 0) {
        const QString reason = systemError();
        close();
        return fail(QStringLiteral("Cannot link %1: %2").arg(target, reason));
    }
    // Set only once the link exists. After a failure it stays empty, and close() leaves whatever
    // is at the target alone.
    linkPath = target;
    notifier = new QSocketNotifier(master, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &WinKeyerEmulator::onReadable);
    return true;
}

void WinKeyerEmulator::close() {
    // The notifier goes before the descriptor it watches is closed.
    delete notifier;
    notifier = nullptr;
    idlePoll->stop();
    pauseTimer->stop();
    // Only the link made here, still pointing at this terminal, is removed.
    if (!linkPath.isEmpty() && QFileInfo(linkPath).symLinkTarget() == slaveName)
        QFile::remove(linkPath);
    linkPath.clear();
    if (master >= 0)
        ::close(master);
    master = -1;
    slaveName.clear();
}

void WinKeyerEmulator::onReadable() {
    char bytes[256];
    // A command cut by the end of this read is completed by the next one, because the protocol
    // keeps the partial bytes.
    const ssize_t n = ::read(master, bytes, sizeof bytes);
    if (n > 0) {
        protocol.receive(QByteArray(bytes, int(n)));
        flush();
        return;
    }
    if (n < 0 && errno == EAGAIN)
        return;
    // Hung up: the client closed the device (or never opened it). A keyer
    // whose host vanished stops sending.
    protocol.hostLost();
    flush();
    notifier->setEnabled(false);
    // Each poll that finds no client comes back here and starts the timer again; hostLost() does
    // nothing once the host is closed.
    idlePoll->start();
}

void WinKeyerEmulator::characterKeyed(const QString& consumed, bool last) {
    protocol.characterKeyed(consumed, last);
    flush();
}

void WinKeyerEmulator::transmissionEnded(bool completed) {
    protocol.transmissionEnded(completed);
    flush();
}

void WinKeyerEmulator::otherSender(bool active) {
    protocol.setBreakIn(active);
    flush();
}

void WinKeyerEmulator::setPotWpm(int wpm) {
    protocol.setPotWpm(wpm);
    flush();
}

// Answers first, then what the station is asked to do.
void WinKeyerEmulator::flush() {
    // Both queues are taken out of the protocol before use, so a slot that calls back in during an
    // emit runs a nested flush() that sees just the newer entries.
    const QByteArray out = protocol.takeOutput();
    if (master >= 0 && !out.isEmpty() && ::write(master, out.constData(), size_t(out.size())) < 0)
        emit requestIgnored(QStringLiteral("keyer reply lost: %1").arg(systemError()));
    for (const WinKeyerProtocol::Action& a : protocol.takeActions()) {
        switch (a.kind) {
        case WinKeyerProtocol::Action::SendText:
            emit sendText(a.text);
            break;
        case WinKeyerProtocol::Action::Pause:
            pauseTimer->start(a.value);
            break;
        case WinKeyerProtocol::Action::Abort:
            // A gap still running would otherwise call resume() after the abort.
            pauseTimer->stop();
            emit abort();
            break;
        case WinKeyerProtocol::Action::SetWpm:
            emit setWpm(a.value);
            break;
        case WinKeyerProtocol::Action::SetToneHz:
            emit setToneHz(float(a.value));
            break;
        case WinKeyerProtocol::Action::SetPtt:
            emit setPtt(a.value != 0);
            break;
        case WinKeyerProtocol::Action::SetFarnsworth:
            emit setFarnsworth(a.value);
            break;
        case WinKeyerProtocol::Action::Note:
            emit requestIgnored(a.text);
            break;
        }
    }
}
