#ifndef TARVIK_RIG_CONFIG_H
#define TARVIK_RIG_CONFIG_H

#include <QString>

// How push-to-talk is keyed.
enum RigPttType {
    RigPttVox = 0,  // VOX or none: the program never keys the rig itself
    RigPttCat = 1,  // a rig command
    RigPttDtr = 2,  // DTR line of the CAT port
    RigPttRts = 3,  // RTS line of the CAT port
};

// Where the receiver puts a signal in the audio: upper sideband (CW, USB,
// data on USB) hears a signal above the dial at a tone rising with it; lower
// sideband (CW-R, LSB, data on LSB) hears it below the dial.
enum class RigSideband { None, Upper, Lower };

// The ten rig connection settings, in the order of their settings keys.
struct RigConfig {
    // Hamlib's "no model": no rig has been chosen, none is connected.
    static constexpr int NO_RIG = 0;

    int model = 1;
    QString port;
    int baud = 9600;
    int dataBits = 8;
    int stopBits = 1;
    int parity = 0;     // 0 none, 1 odd, 2 even
    int handshake = 0;  // 0 none, 1 XON/XOFF, 2 hardware RTS/CTS
    int dtrState = 0;   // 0 unset, 1 on, 2 off
    int rtsState = 0;   // 0 unset, 1 on, 2 off
    int pttType = RigPttVox;
};

#endif
