// The settings and About dialogs and the update banner of the main window.
#include "main_window.h"

#include "about_dialog.h"
#include "audio_controller.h"
#include "build_info.h"
#include "settings.h"
#include "settings_dialog.h"
#include "waterfall_widget.h"
#include "ws_server.h"

#include <QLabel>

void MainWindow::openSettings() {
    SettingsDialog dialog(this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The returned changes limit what is restarted: the server and capture are left running unless
    // their own settings were edited.
    const SettingsDialog::Changes changes = dialog.store();
    Settings& s = Settings::instance();
    s.save();
    if (changes.webSocket && wsServer) {
        // Stopping first lets a new host or port take effect. With the API now disabled, the
        // server simply stays stopped.
        wsServer->stop();
        if (s.wsEnabled)
            listenApi();
    }
    waterfall->setFreqRange(s.waterfallFreqMin, s.waterfallFreqMax);
    waterfall->setRxFreq(s.toneFreqHz);
    // The rebuild below uses the full stored speed range, which a lock would contradict.
    if (wpmLocked)
        dropWpmLock();
    configureDecoder(s.wpmMin, s.wpmMax);
    if (changes.audioInput)
        restartAudio();
}

void MainWindow::openAbout() {
    AboutDialog dialog(this);
    dialog.exec();
}

// Only announces the build and where to get it; nothing is downloaded here.
void MainWindow::onUpdateAvailable() {
    bannerLabel->setText(QStringLiteral("A new build of Tarvik is available — visit %1 to download.")
                             .arg(downloadHost()));
    bannerLabel->show();
}
