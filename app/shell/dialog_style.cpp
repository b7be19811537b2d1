/*
 * Supplies one Qt style sheet as a constant string, with rules chosen by widget class, so a dialog
 * that sets it styles its child widgets too.
 */
#include "dialog_style.h"

QString dialogStyleSheet() {
    // Adjacent literals join with nothing between them, so a rule may run on into the next piece
    // until its closing brace. The selected tab's bottom border has the dialog's background
    // colour, which makes the tab merge with its page.
    return QStringLiteral(
        "QDialog, QGroupBox { background: #1a1a2e; color: #e8e0d0; }"
        "QGroupBox { border: 1px solid #2a2a4a; margin-top: 6px; padding-top: 4px; }"
        "QGroupBox::title { color: #c9a84c; subcontrol-origin: margin; left: 8px; }"
        "QLabel { color: #e8e0d0; }"
        "QLineEdit, QSpinBox, QDoubleSpinBox, QComboBox { background: #0d1521; color: #e8e0d0;"
        " border: 1px solid #2a2a4a; padding: 2px; }"
        "QComboBox::drop-down { border: none; }"
        "QComboBox QAbstractItemView { background: #0d1521; color: #e8e0d0;"
        " selection-background-color: #2a2a4a; }"
        "QRadioButton, QCheckBox { color: #e8e0d0; }"
        "QPushButton { background: #16213e; color: #c9a84c; border: 1px solid #8b6914;"
        " padding: 4px 12px; }"
        "QPushButton:hover { background: #2a2a4e; }"
        "QPushButton:disabled { color: #444; border-color: #333; }"
        "QTabWidget::pane { border: 1px solid #2a2a4a; }"
        "QTabBar::tab { background: #16213e; color: #e8e0d0; border: 1px solid #2a2a4a; padding: 4px 12px; }"
        "QTabBar::tab:selected { background: #1a1a2e; color: #c9a84c; border-bottom-color: #1a1a2e; }");
}
