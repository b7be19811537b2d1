/*
 * Copies the keying choice between the settings and a plain value, and turns that value into the
 * matching unopened output, or null when the mode asks for none.
 */
#include "keying_choice.h"

#include "gpio_keying.h"
#include "serial_line_keying.h"
#include "settings.h"

KeyingChoice KeyingChoice::fromSettings(const Settings& s) {
    KeyingChoice c;
    c.mode = s.keyingMode;
    c.sharedPort = s.keyingSharedPort;
    c.port = s.keyingPort;
    c.rtsInvert = s.keyingRtsInvert;
    c.dtrInvert = s.keyingDtrInvert;
    c.gpioPin = s.keyingGpioPin;
    c.gpioInvert = s.keyingGpioInvert;
    return c;
}

void KeyingChoice::store(Settings& s) const {
    s.keyingMode = mode;
    s.keyingSharedPort = sharedPort;
    s.keyingPort = port;
    s.keyingRtsInvert = rtsInvert;
    s.keyingDtrInvert = dtrInvert;
    s.keyingGpioPin = gpioPin;
    s.keyingGpioInvert = gpioInvert;
}

std::unique_ptr<KeyingOutput> makeKeyingOutput(const KeyingChoice& choice, const RigPortAccess& rig) {
    switch (choice.mode) {
    case KeyingChoice::Rts:
    case KeyingChoice::Dtr: {
        const bool useDtr = choice.mode == KeyingChoice::Dtr;
        const bool invert = useDtr ? choice.dtrInvert : choice.rtsInvert;
        // Sharing passes an empty path and the rig's descriptor as it is at this moment; a
        // descriptor that changes later needs a newly made output.
        if (choice.sharedPort)
            return std::make_unique<SerialLineKeying>(QString(), useDtr, invert, rig.sharedFd());
        // With -1 the output opens the port itself and closes it afterwards.
        return std::make_unique<SerialLineKeying>(choice.port, useDtr, invert, -1);
    }
    case KeyingChoice::Gpio:
        return std::make_unique<GpioKeying>(choice.gpioPin, choice.gpioInvert);
    default:
        return nullptr;
    }
}
