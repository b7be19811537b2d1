// Rig wiring of the main window: the connection policy, the rig status
// label and the rig-assisted tuning.
#include "main_window.h"

#include "decoder_controller.h"
#include "hamlib_controller.h"
#include "radio_setup_dialog.h"
#include "rig_settings.h"
#include "send_panel.h"
#include "settings.h"
#include "waterfall_widget.h"

#include <QLabel>
#include <QTimer>

#include <cmath>

namespace {
constexpr int RIG_RETRY_MS = 15000;
// Far above any dial, well inside what a signed 64-bit integer holds.
constexpr double MAX_DIAL_HZ = 1.0e15;
constexpr int HAMLIB_DUMMY_MODEL = 1;
}

void MainWindow::connectRigSide() {
    rigRetryTimer = new QTimer(this);
    rigRetryTimer->setInterval(RIG_RETRY_MS);
    connect(rigRetryTimer, &QTimer::timeout, this, &MainWindow::connectRadio);
    connect(rig, &HamlibController::connectionChanged, this, [this](bool connected) {
        if (connected) {
            rigRetryTimer->stop();
            rigLabel->setText(
                QStringLiteral("Rig: connected (%1)").arg(Settings::instance().rigModel));
            return;
        }
        rigLabel->setText(QStringLiteral("Rig: —"));
        // A manual disconnect is retried too, as long as a port is set.
        if (!Settings::instance().rigPort.isEmpty())
            rigRetryTimer->start();
    });
    connect(rig, &HamlibController::frequencyChanged, this, [this](qint64 hz) {
        rigLabel->setText(QStringLiteral("Rig: %1 kHz").arg(double(hz) / 1000.0, 0, 'f', 1));
    });
    // The dialog shows the message; the status bar only flags that one came.
    connect(rig, &HamlibController::error, this,
            [this](QString) { rigLabel->setText(QStringLiteral("Rig: error")); });
}

void MainWindow::connectRadio() {
    const RigConfig config = storedRigConfig();
    if (config.model == RigConfig::NO_RIG || config.port.isEmpty() || rig->isConnected())
        return;
    rig->connectRig(config);
}

void MainWindow::disconnectRadio() { rig->disconnectRig(); }

void MainWindow::setRadioFrequencyKhz(double khz) {
    // From the API: a value no dial has is dropped rather than converted.
    const double hz = khz * 1000.0;
    if (rig->isConnected() && std::isfinite(hz) && std::fabs(hz) < MAX_DIAL_HZ)
        rig->setFrequencyHz(static_cast<qint64>(hz));
}

void MainWindow::setRadioPtt(bool on) {
    if (rig->isConnected())
        rig->setPtt(on);
}

void MainWindow::openRadioSetup() {
    RadioSetupDialog dialog(rig, this);
    dialog.exec();
}

// Hamlib's dummy rig answers without a radio behind it: retuning it would move no signal, so with it a click tunes
// the decoder as it does without a rig.
bool MainWindow::rigMovesSignals() const {
    return rig->isConnected() && Settings::instance().rigModel != HAMLIB_DUMMY_MODEL;
}

// The rig moves so that the clicked signal lands on the send tone, where a
// reply sent at that tone is zero-beat with it; the decoder follows it there.
// Until the rig has moved, the signal is still where it was clicked, and it
// stays there when the rig cannot say which way its tones run.
void MainWindow::retuneRigForClick(float hz) {
    lockDecoderOn(hz);
    const float toneHz = sendPanel->toneHz();
    if (moveSignalOnto(hz, toneHz))
        lockDecoderOn(toneHz);
}

void MainWindow::centerOnSignal() {
    if (!rigMovesSignals())
        return;
    const float signalHz = waterfall->rxHz();
    const float toneHz = sendPanel->toneHz();
    if (signalHz <= 0.0f || toneHz <= 0.0f)
        return;
    if (moveSignalOnto(signalHz, toneHz))
        lockDecoderOn(toneHz);
}

// On an upper sideband a tone rises as the dial goes down, so the dial moves
// by the signal's distance from the tone; on a lower sideband the other way.
bool MainWindow::moveSignalOnto(float signalHz, float toneHz) {
    if (toneHz <= 0.0f)
        return false;
    const RigSideband sideband = rig->sideband();
    if (sideband == RigSideband::None)
        return false;
    const qint64 rigHz = rig->frequencyHz();
    if (rigHz <= 0)
        return false;
    const auto shift = static_cast<qint64>(signalHz - toneHz);
    return rig->setFrequencyHz(sideband == RigSideband::Upper ? rigHz + shift : rigHz - shift);
}

void MainWindow::retuneRig(long long hz) {
    if (rig->isConnected())
        rig->setFrequencyHz(hz);
}

bool MainWindow::radioConnected() const { return rig->isConnected(); }

// From what the poll keeps: a status request never waits for the rig.
double MainWindow::radioFrequencyKhz() const { return double(rig->knownFrequencyHz()) / 1000.0; }

bool MainWindow::pttActive() const { return rig->isPttOn(); }
