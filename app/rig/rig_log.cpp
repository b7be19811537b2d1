/*
 * Defines the rig log category with info as the lowest level enabled by default.
 */
#include "rig_log.h"

Q_LOGGING_CATEGORY(rigLog, "tarvik.rig", QtInfoMsg)
