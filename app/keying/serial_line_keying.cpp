#include "serial_line_keying.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
class SystemModemControl : public ModemControl {
public:
    int ioctl(int fd, unsigned long request, int bits) override { return ::ioctl(fd, request, &bits); }
};
}

ModemControl& systemModemControl() {
    static SystemModemControl lines;
    return lines;
}

bool isNetworkConnection(int fd) {
    struct stat info;
    return fd >= 0 && fstat(fd, &info) == 0 && S_ISSOCK(info.st_mode);
}

QString networkRigMessage() {
    return QStringLiteral("Cannot share the rig port: a network rig has no lines to key");
}

SerialLineKeying::SerialLineKeying(QString port, bool useDtr, bool invert, int sharedFd,
                                   ModemControl& lines)
    : port(std::move(port)), useDtr(useDtr), invert(invert), sharedFd(sharedFd), lines(lines) {}

SerialLineKeying::~SerialLineKeying() { close(); }

bool SerialLineKeying::open(QString* error) {
    if (sharedFd >= 0) {
        // Keying would go nowhere, and silently: the line requests fail on a
        // socket like on any port without modem lines.
        if (isNetworkConnection(sharedFd)) {
            if (error)
                *error = networkRigMessage();
            return false;
        }
        // Hamlib owns this port and has already set its lines as the rig
        // settings ask; the first setKey takes over the keying line.
        struct stat info;
        if (fstat(sharedFd, &info) != 0)
            return failOpen(error);
        borrowedDevice = info.st_dev;
        borrowedInode = info.st_ino;
        fd = sharedFd;
        return true;
    }
    const int opened = ::open(port.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (opened < 0)
        return failOpen(error);
    fd = opened;
    // Many USB adapters raise RTS and DTR as the port opens, which would key
    // the transmitter until the first element: put the line at key-up now.
    setKey(false);
    return true;
}

bool SerialLineKeying::failOpen(QString* error) const {
    if (error)
        *error = QStringLiteral("Cannot open %1: %2").arg(port, QString::fromLocal8Bit(std::strerror(errno)));
    return false;
}

bool SerialLineKeying::isOpen() const { return fd >= 0 && (sharedFd < 0 || stillBorrowed()); }

bool SerialLineKeying::stillBorrowed() const {
    struct stat info;
    return fstat(fd, &info) == 0 && info.st_dev == borrowedDevice && info.st_ino == borrowedInode;
}

void SerialLineKeying::close() {
    if (fd < 0)
        return;
    setKey(false);
    if (sharedFd < 0)
        ::close(fd);
    fd = -1;
}

void SerialLineKeying::setKey(bool down) {
    if (!isOpen())
        return;
    const int bit = useDtr ? TIOCM_DTR : TIOCM_RTS;
    const bool asserted = down != invert;
    // A failed ioctl (adapter unplugged, a port without modem lines) must not
    // stop the keyer; the audio carries on regardless.
    lines.ioctl(fd, asserted ? TIOCMBIS : TIOCMBIC, bit);
}
