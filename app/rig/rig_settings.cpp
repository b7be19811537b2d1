/*
 * Copies the rig fields between the shared Settings instance and a RigConfig, one by one, so a new
 * field must be added in both directions.
 */
#include "rig_settings.h"

#include "settings.h"

RigConfig storedRigConfig() {
    const Settings& s = Settings::instance();
    RigConfig c;
    c.model = s.rigModel;
    c.port = s.rigPort;
    c.baud = s.rigBaud;
    c.dataBits = s.rigDataBits;
    c.stopBits = s.rigStopBits;
    c.parity = s.rigParity;
    c.handshake = s.rigHandshake;
    c.dtrState = s.rigDtrState;
    c.rtsState = s.rigRtsState;
    c.pttType = s.rigPttType;
    return c;
}

void storeRigConfig(const RigConfig& c) {
    Settings& s = Settings::instance();
    s.rigModel = c.model;
    s.rigPort = c.port;
    s.rigBaud = c.baud;
    s.rigDataBits = c.dataBits;
    s.rigStopBits = c.stopBits;
    s.rigParity = c.parity;
    s.rigHandshake = c.handshake;
    s.rigDtrState = c.dtrState;
    s.rigRtsState = c.rtsState;
    s.rigPttType = c.pttType;
    // Saved once, after the last field, so the write covers the complete record.
    s.save();
}
