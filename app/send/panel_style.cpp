/*
 * Supplies one fixed Qt style sheet; a widget that sets it passes the rules on to its children.
 */
#include "panel_style.h"

QString panelStyleSheet() {
    // The `duplicate` and `recording` rules match only while the widget carries that property as
    // true, and the `#` rules only a button with just that object name, so a name changed in a
    // widget must be changed here too.
    return QStringLiteral(
        "QWidget { background: #16213e; color: #e8e0d0; }"
        "QLineEdit { background: #0d1521; color: #e8e0d0; border: 1px solid #2a2a4a;"
        " border-radius: 3px; padding: 4px 8px; }"
        "QLineEdit[duplicate=\"true\"] { border: 1px solid #cc4444; color: #ff8080; }"
        "QSpinBox, QDoubleSpinBox { background: #0d1521; color: #e8e0d0; border: 1px solid #2a2a4a;"
        " border-radius: 3px; padding: 2px 4px; }"
        "QPushButton { background: #1a1a2e; color: #c9a84c; border: 1px solid #8b6914;"
        " border-radius: 3px; padding: 4px 12px; }"
        "QPushButton:hover { background: #2a2a4e; }"
        "QPushButton:pressed { background: #8b6914; color: #1a1a2e; }"
        "QPushButton:disabled { color: #444; border-color: #333; }"
        "QPushButton#recordBtn[recording=\"true\"] { color: #ff4444; border-color: #cc0000;"
        " background: #2a0000; }"
        "QPushButton#wpmLockBtn:checked { color: #44aaff; border-color: #0066cc; background: #001a33; }");
}
