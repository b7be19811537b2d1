/*
 * Starts the program: options are settled first, then the application object and the main window
 * are made, and the event loop runs until exit.
 */
#include "build_info.h"
#include "command_line.h"
#include "main_window.h"
#include "settings.h"
#include "termination_signals.h"

#include <QApplication>
#include <QDir>
#include <QLoggingCategory>

int main(int argc, char** argv) {
    StartOptions options;
    // Help, version and errors give 0 or 1 and end here; -1 goes on.
    if (const int status = readStartOptions(argc, argv, options); status >= 0) return status;
    // QT_LOGGING_RULES still overrides this, as it overrides every rule set here.
    if (options.debug) QLoggingCategory::setFilterRules(QStringLiteral("tarvik.*.debug=true"));
    // Must precede the window, whose constructor already reads the settings.
    if (!options.settingsPath.isEmpty()) useSettingsFile(options.settingsPath);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("cw"));
    QApplication::setApplicationDisplayName(QStringLiteral("CW Decoder"));
    QApplication::setOrganizationName(QStringLiteral("Velmara"));
    QApplication::setApplicationVersion(applicationVersionText());
    QDir().mkpath(QDir::homePath() + QStringLiteral("/.cw"));  // failure is harmless
    MainWindow window;
    // Owned by app, which deletes it.
    new TerminationSignals(&app);
    window.show();
    return app.exec();
}
