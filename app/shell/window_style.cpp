/*
 * Supplies one Qt style sheet as a single literal, matching widgets by class, by ancestor and, for
 * one of them, by the object name central.
 */
#include "window_style.h"

QString mainWindowStyleSheet() {
    // Adjacent pieces join into one string, so a rule split over lines needs its separators inside
    // the quotes. The :checked rule follows :hover because the later of two equally specific rules
    // wins: a checked button keeps its gold background under the mouse.
    return QStringLiteral(
        "QMainWindow, QWidget#central { background: #1a1a2e; color: #e8e0d0; }"
        "QMenuBar { background: #16213e; color: #e8e0d0; border-bottom: 1px solid #2a2a4a; }"
        "QMenuBar::item:selected { background: #2a2a4e; }"
        "QMenu { background: #16213e; color: #e8e0d0; border: 1px solid #2a2a4a; }"
        "QMenu::item:selected { background: #8b6914; }"
        "QStatusBar { background: #16213e; color: #e8e0d0; border-top: 1px solid #2a2a4a; }"
        "QStatusBar QLabel { color: #c9a84c; padding: 0 8px; }"
        "QStatusBar QPushButton { color: #c9a84c; background: transparent; "
        "border: 1px solid #2a2a4a; border-radius: 3px; padding: 1px 8px; margin: 1px 4px; "
        "font-size: 10pt; }"
        "QStatusBar QPushButton:hover { background: #2a2a4e; border-color: #8b6914; }"
        "QStatusBar QPushButton:checked { color: #1a1a2e; background: #c9a84c; "
        "border-color: #c9a84c; font-weight: bold; }"
        "QTextEdit { background: #0d0d1a; color: #00ff80; border: 1px solid #2a2a4a; "
        "font-family: monospace; font-size: 12pt; }"
        "QSplitter::handle { background: #2a2a4a; }"
        "QScrollBar:vertical { background: #16213e; width: 10px; }"
        "QScrollBar::handle:vertical { background: #2a2a4a; border-radius: 5px; }");
}
