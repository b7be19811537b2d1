#ifndef TARVIK_DIALOG_STYLE_H
#define TARVIK_DIALOG_STYLE_H

#include <QString>

// The dark style sheet every dialog of the application shares.
QString dialogStyleSheet();

#endif
