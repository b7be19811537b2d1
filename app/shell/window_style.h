#ifndef TARVIK_WINDOW_STYLE_H
#define TARVIK_WINDOW_STYLE_H

#include <QString>

// The main window's dark style sheet.
QString mainWindowStyleSheet();

#endif
