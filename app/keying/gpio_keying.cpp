/*
 * Keys a transmitter by writing 0 or 1 into a GPIO pin's sysfs value file. Opening exports the pin
 * if its value file is absent, makes it an output, then keeps a descriptor on that file which
 * later key changes reuse. The descriptor also records the state: while it is negative, setKey and
 * close return at once, so the destructor can call close after an earlier close.
 */
#include "gpio_keying.h"

#include <QFile>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {
// The kernel creates the pin's folder shortly after the export write.
constexpr int EXPORT_POLLS = 20;
// Twenty polls of 50 ms bound the wait at about one second.
constexpr int EXPORT_POLL_MS = 50;

bool writeFile(const QString& path, const QByteArray& text) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    file.write(text);
    return true;
}
}

GpioKeying::GpioKeying(int pin, bool invert, QString sysfsRoot)
    : pin(pin), invert(invert), sysfsRoot(std::move(sysfsRoot)) {}

GpioKeying::~GpioKeying() { close(); }

QString GpioKeying::pinPath(const char* file) const {
    return QStringLiteral("%1/gpio%2/%3").arg(sysfsRoot).arg(pin).arg(QLatin1String(file));
}

bool GpioKeying::open(QString* error) {
    const QString valuePath = pinPath("value");
    if (!QFile::exists(valuePath)) {
        if (!writeFile(sysfsRoot + QStringLiteral("/export"), QByteArray::number(pin))) {
            if (error)
                *error = QStringLiteral("Cannot export GPIO pin — check permissions");
            return false;
        }
        // If the pin never appears, the next steps fail with their own messages.
        for (int i = 0; i < EXPORT_POLLS && !QFile::exists(valuePath); ++i)
            QThread::msleep(EXPORT_POLL_MS);
    }
    if (!writeFile(pinPath("direction"), QByteArrayLiteral("out"))) {
        if (error)
            *error = QStringLiteral("Cannot set GPIO%1 direction").arg(pin);
        return false;
    }
    const int opened = ::open(valuePath.toLocal8Bit().constData(), O_WRONLY);
    if (opened < 0) {
        if (error)
            *error = QStringLiteral("Cannot open GPIO%1 value: %2")
                         .arg(pin)
                         .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // The descriptor must be stored before setKey, which does nothing while fd is negative.
    fd = opened;
    setKey(false);
    return true;
}

void GpioKeying::writeLevel(bool high) {
    // Failed writes are ignored so that keying carries on; the seek makes the
    // next write replace the value again.
    const char level = high ? '1' : '0';
    [[maybe_unused]] const ssize_t written = ::write(fd, &level, 1);
    ::lseek(fd, 0, SEEK_SET);
}

void GpioKeying::setKey(bool down) {
    if (fd < 0)
        return;
    // Inversion swaps the levels: key down writes 1 normally and 0 when inverted.
    writeLevel(down != invert);
}

void GpioKeying::close() {
    if (fd < 0)
        return;
    // The key-up level equals invert, since that is what false != invert yields; it has to be
    // written before the descriptor goes.
    writeLevel(invert);
    ::close(fd);
    fd = -1;
}
