// The main window's keying output and the keying setup dialog.
#include "main_window.h"

#include "cw_keyer.h"
#include "hamlib_controller.h"
#include "keying_choice.h"
#include "keying_setup_dialog.h"
#include "settings.h"

#include <QStatusBar>

namespace {
constexpr int KEYING_ERROR_MS = 5000;
}

RigPortAccess MainWindow::rigPortForKeying() const {
    // Read live, so an output built later sees the rig as it is then.
    return {[this] { return rig->isConnected(); }, [this] { return rig->rigPortFd(); }};
}

void MainWindow::rebuildKeyingOutput() {
    keyer->closeOutput();
    std::unique_ptr<KeyingOutput> output =
        makeKeyingOutput(KeyingChoice::fromSettings(Settings::instance()), rigPortForKeying());
    if (!output)
        return;
    keyer->setOutput(std::move(output));
    QString error;
    if (!keyer->openOutput(&error))
        statusBar()->showMessage(QStringLiteral("Keying output error: ") + error, KEYING_ERROR_MS);
}

void MainWindow::openKeyingSetup() {
    KeyingSetupDialog dialog(rigPortForKeying(), this);
    if (dialog.exec() == QDialog::Accepted)
        rebuildKeyingOutput();
}
