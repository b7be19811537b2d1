#ifndef TARVIK_RIG_SETTINGS_H
#define TARVIK_RIG_SETTINGS_H

#include "rig_config.h"

// The ten rig settings as one connection record, and back (which saves).
RigConfig storedRigConfig();
void storeRigConfig(const RigConfig& config);

#endif
