// Capture, the capture consumer and the recorder of the main window.
#include "main_window.h"

#include "audio_controller.h"
#include "decoder_controller.h"
#include "send_panel.h"
#include "settings.h"
#include "waterfall_widget.h"
#include "wav_recorder.h"

#include <QAudioDevice>
#include <QDateTime>
#include <QLabel>
#include <QMediaDevices>
#include <QStatusBar>

#include <algorithm>

namespace {
// Opened before the device reports its real rate; rebuilt once it does.
constexpr float PROVISIONAL_RATE_HZ = 48000.0f;
constexpr int RECORD_OPEN_FAILED_MS = 5000;
constexpr int RECORD_SAVED_MS = 8000;

QAudioDevice findInput(const QString& description) {
    for (const QAudioDevice& device : QMediaDevices::audioInputs())
        if (device.description() == description)
            return device;
    return QAudioDevice();
}
}

void MainWindow::restartAudio() {
    audio->clearConsumers();
    audio->addConsumer([this](const float* samples, int count, float sampleRate) {
        onCapturedBlock(samples, count, sampleRate);
    });
    const Settings& s = Settings::instance();
    decoder->configure(s.useAFC, PROVISIONAL_RATE_HZ, std::max(s.toneFreqHz, 0.0f), s.wpmMin,
                       s.wpmMax, s.squelch, 0.0f);
    QAudioDevice device;
    if (!s.audioInputDevice.isEmpty()) {
        device = findInput(s.audioInputDevice);
        if (device.isNull())
            audioLabel->setText(
                QStringLiteral("Audio: '%1' not found, using default").arg(s.audioInputDevice));
    }
    audio->start(device);
}

void MainWindow::onAudioStarted(float sampleRate) {
    audioLabel->setText(QStringLiteral("Audio: %1 Hz").arg(static_cast<int>(sampleRate)));
    freqLocked = false;
    dropWpmLock();
    // configureDecoder reads the capture rate this signal has just reported.
    const Settings& s = Settings::instance();
    configureDecoder(s.wpmMin, s.wpmMax);
    waterfall->setSampleRate(sampleRate);
}

void MainWindow::onCapturedBlock(const float* samples, int count, float sampleRate) {
    decoder->pushSamples(samples, count);
    waterfall->addSamples(samples, count, sampleRate);
    recorder->write(samples, count, sampleRate);
}

void MainWindow::onRecordToggled(bool recording) {
    if (recording)
        startRecording();
    else
        stopRecording();
}

void MainWindow::startRecording() {
    const QString name =
        WavRecorder::makeFileName(QDateTime::currentDateTime(), decoder->frequencyHz());
    if (!recorder->start(name)) {
        statusBar()->showMessage(QStringLiteral("Record: could not open %1").arg(name),
                                 RECORD_OPEN_FAILED_MS);
        sendPanel->setRecording(false);
        return;
    }
    showRecordingFile(recorder->fileName());
}

void MainWindow::showRecordingFile(const QString& fileName) {
    statusBar()->showMessage(QStringLiteral("Recording to %1").arg(fileName));
}

// A write failed (a full disk): the recording ends at once, so the user
// learns it now, not when pressing stop.
void MainWindow::onRecordingCutShort() {
    stopRecording();
    sendPanel->setRecording(false);
}

void MainWindow::stopRecording() {
    if (!recorder->isRecording())
        return;
    const bool written = recorder->finish();
    const QString name = recorder->fileName();
    if (written)
        statusBar()->showMessage(QStringLiteral("Saved %1 (%2s)")
                                     .arg(name)
                                     .arg(double(recorder->durationSeconds()), 0, 'f', 1),
                                 RECORD_SAVED_MS);
    else
        statusBar()->showMessage(QStringLiteral("Record: %1 cut short after %2s, a write failed")
                                     .arg(name)
                                     .arg(double(recorder->durationSeconds()), 0, 'f', 1),
                                 RECORD_SAVED_MS);
}
