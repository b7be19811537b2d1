#ifndef TARVIK_KEYING_CHOICE_H
#define TARVIK_KEYING_CHOICE_H

#include "keying_output.h"

#include <QString>

#include <functional>
#include <memory>

class Settings;

// The rig connection as keying sees it: whether the rig is connected and the
// descriptor of its open CAT port (-1 when there is none). Filled by the main
// window from its rig controller.
struct RigPortAccess {
    std::function<bool()> connected;
    std::function<int()> portFd;

    bool isConnected() const { return connected && connected(); }
    // The descriptor a shared-port output borrows: the port's while the rig
    // is connected, else -1.
    int sharedFd() const { return isConnected() && portFd ? portFd() : -1; }
};

// How the transmitter is keyed, as the seven keying settings hold it.
struct KeyingChoice {
    enum Mode { None = 0, Rts = 1, Dtr = 2, Gpio = 3 };

    int mode = None;
    bool sharedPort = true;
    QString port;
    bool rtsInvert = false;
    bool dtrInvert = false;
    int gpioPin = 17;
    bool gpioInvert = false;

    static KeyingChoice fromSettings(const Settings& s);
    void store(Settings& s) const;
};

// The output the choice describes, not yet opened; none for mode 0 or an
// unknown mode.
std::unique_ptr<KeyingOutput> makeKeyingOutput(const KeyingChoice& choice, const RigPortAccess& rig);

#endif
