#pragma once

#include <QLoggingCategory>

// The steps of connecting and talking to a rig, for finding out why a rig
// does not answer. Off unless asked for ("tarvik.rig.debug=true" in
// QT_LOGGING_RULES, or tarvik --debug), so a normal start prints nothing.
Q_DECLARE_LOGGING_CATEGORY(rigLog)
