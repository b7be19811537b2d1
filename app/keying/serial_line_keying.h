#ifndef TARVIK_SERIAL_LINE_KEYING_H
#define TARVIK_SERIAL_LINE_KEYING_H

#include "keying_output.h"

#include <cstdint>

// The modem-control ioctls of a serial port (TIOCMBIS and TIOCMBIC). They sit
// behind this interface only so tests can watch the lines: a pseudo-terminal
// refuses them (ENOTTY) and a test machine has no real serial port.
class ModemControl {
public:
    virtual ~ModemControl() = default;
    // Same contract as ioctl(fd, request, &bits).
    virtual int ioctl(int fd, unsigned long request, int bits) = 0;
};

// The real ioctl; what every output uses unless a test passes its own.
ModemControl& systemModemControl();

// Whether a rig's descriptor is a network connection (rigctld and the like),
// which has no modem-control lines to key.
bool isNetworkConnection(int fd);
// What a shared-port output says when the rig is reached over the network.
QString networkRigMessage();

// Keys the RTS or DTR line of a serial port: one opened here, or the rig's
// CAT port borrowed from Hamlib so one USB adapter serves both.
class SerialLineKeying : public KeyingOutput {
public:
    // port: device path, empty when sharing; sharedFd: the rig's descriptor or
    // -1. A shared descriptor that is a network connection refuses to open.
    SerialLineKeying(QString port, bool useDtr, bool invert, int sharedFd,
                     ModemControl& lines = systemModemControl());
    ~SerialLineKeying() override;

    bool open(QString* error = nullptr) override;
    void close() override;
    void setKey(bool down) override;
    // A borrowed descriptor counts as open only while it is still the port
    // it was when borrowed: once the rig closes it, its number may come back
    // as another file.
    bool isOpen() const override;

private:
    // Stores the message for errno and returns false.
    bool failOpen(QString* error) const;
    bool stillBorrowed() const;

    QString port;
    bool useDtr;
    bool invert;
    int sharedFd;
    int fd = -1;
    ModemControl& lines;
    // Which file the borrowed descriptor was when opened.
    uint64_t borrowedDevice = 0;
    uint64_t borrowedInode = 0;
};

#endif
