// Status bar, frequency lock and speed lock of the main window.
#include "main_window.h"

#include "audio_controller.h"
#include "decoder_controller.h"
#include "send_panel.h"
#include "settings.h"
#include "waterfall_widget.h"
#include "ws_server.h"

#include <QLabel>

#include <algorithm>

namespace {
// The decoder accepts at most this speed, so a higher estimate is noise.
constexpr float WPM_DISPLAY_MAX = 50.0f;
// Half width of the speed window a lock allows, and its lowest hint.
constexpr float WPM_LOCK_SPAN = 5.0f;
constexpr float WPM_LOCK_MIN_HINT = 5.0f;
// Below this the published speed is not a real estimate worth locking on.
constexpr float WPM_LOCK_MIN = 1.0f;

QString lockedFreqText(float hz) {
    return QStringLiteral("Freq: %1 Hz (locked)").arg(static_cast<int>(hz));
}
}

void MainWindow::onStatusUpdate(float freq, float wpm, float snr) {
    wpmLabel->setText(QStringLiteral("WPM: %1").arg(double(std::min(wpm, WPM_DISPLAY_MAX)), 0, 'f', 1));
    snrLabel->setText(QStringLiteral("SNR: %1 dB").arg(double(snr), 0, 'f', 1));
    if (freqLocked)
        return;
    freqLabel->setText(QStringLiteral("Freq: %1 Hz").arg(static_cast<int>(freq)));
    waterfall->setRxFreq(freq);
}

void MainWindow::onFrequencyClicked(float hz) {
    freqLocked = true;
    decoder->setFrequency(hz);
    Settings::instance().toneFreqHz = hz;
    waterfall->setRxFreq(hz);
    freqLabel->setText(lockedFreqText(hz));
}

void MainWindow::setDecoderFrequency(float hz) {
    onFrequencyClicked(hz);
    Settings::instance().save();
}

void MainWindow::configureDecoder(float wpmHint, float wpmMax) {
    const Settings& s = Settings::instance();
    const float cancellerMs = s.iqCancelEnabled ? float(s.iqCancelMs) : 0.0f;
    decoder->setSoftDecoding(s.softDecoding);
    decoder->configure(s.useAFC, audio->rate(), std::max(s.toneFreqHz, 0.0f), wpmHint, wpmMax,
                       s.squelch, cancellerMs);
}

void MainWindow::dropWpmLock() {
    wpmLocked = false;
    wpmLockCenter = 0.0f;
    sendPanel->setWpmLockState(false, 0.0f);
}

void MainWindow::onWpmLockToggled() {
    if (wpmLocked) {
        dropWpmLock();
        const Settings& s = Settings::instance();
        configureDecoder(s.wpmMin, s.wpmMax);
        notifyLockChange();
        return;
    }
    const float x = decoder->wordsPerMinute();
    if (x < WPM_LOCK_MIN) {
        sendPanel->setWpmLockState(false, 0.0f);
        return;
    }
    wpmLocked = true;
    wpmLockCenter = x;
    configureDecoder(std::max(x - WPM_LOCK_SPAN, WPM_LOCK_MIN_HINT), x + WPM_LOCK_SPAN);
    sendPanel->setWpmLockState(true, x);
    notifyLockChange();
}

void MainWindow::notifyLockChange() {
    if (wsServer)
        wsServer->notifyConfigChanged();
}

// A rescan drops the lock but keeps the decoder's locked range until the
// next rebuild; the learned speed is what it forgets.
void MainWindow::onRescanClicked() {
    if (wpmLocked)
        dropWpmLock();
    decoder->rescanWpm();
}
