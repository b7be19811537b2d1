#ifndef TARVIK_GPIO_KEYING_H
#define TARVIK_GPIO_KEYING_H

#include "keying_output.h"

// Keys an output pin through the kernel's sysfs GPIO interface (as on a
// Raspberry Pi). The pin is exported when needed and never unexported.
class GpioKeying : public KeyingOutput {
public:
    // pin: GPIO number as the kernel counts it (the BCM number on a Pi).
    // sysfsRoot exists for tests, which have no GPIO: they pass a folder
    // shaped like /sys/class/gpio.
    GpioKeying(int pin, bool invert, QString sysfsRoot = QStringLiteral("/sys/class/gpio"));
    ~GpioKeying() override;

    // May block for up to about a second while a freshly exported pin appears.
    bool open(QString* error = nullptr) override;
    void close() override;
    void setKey(bool down) override;
    bool isOpen() const override { return fd >= 0; }

private:
    QString pinPath(const char* file) const;
    void writeLevel(bool high);

    int pin;
    bool invert;
    int fd = -1;
    QString sysfsRoot;
};

#endif
