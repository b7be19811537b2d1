#pragma once

#include <QString>

// The style of the strips around the send line (send panel, QSO bar,
// memory buttons), so they read as one panel.
QString panelStyleSheet();
