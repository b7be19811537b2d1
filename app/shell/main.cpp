/*
 * Sets the application's identity, creates the settings folder, then shows the main window and
 * runs the event loop.
 */
#include "build_info.h"
#include "main_window.h"
#include "termination_signals.h"

#include <QApplication>
#include <QDir>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("cw"));
    QApplication::setApplicationDisplayName(QStringLiteral("CW Decoder"));
    QApplication::setOrganizationName(QStringLiteral("Velmara"));
    QApplication::setApplicationVersion(applicationVersionText());
    QDir().mkpath(QDir::homePath() + QStringLiteral("/.cw"));  // failure is harmless
    // Declared after app, so it is destroyed first, while the QApplication still exists.
    MainWindow window;
    new TerminationSignals(&app);
    window.show();
    return app.exec();
}
