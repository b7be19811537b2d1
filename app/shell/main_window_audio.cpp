// Capture, the capture consumer and the recorder of the main window.
#include "main_window.h"

#include "audio_controller.h"
#include "decoder_controller.h"
#include "multi_decoder_controller.h"
#include "send_panel.h"
#include "settings.h"
#include "waterfall_widget.h"
#include "wav_recorder.h"

#include <QAudioDevice>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMediaDevices>
#include <QStatusBar>
#include <QTimer>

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

// "12:34" below an hour, "1:02:03" above.
QString elapsedText(qint64 ms) {
    const qint64 s = ms / 1000;
    if (s < 3600)
        return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600)
        .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}
}

void MainWindow::restartAudio() {
    audio->clearConsumers();
    audio->addConsumer([this](const float* samples, int count, float sampleRate) {
        onCapturedBlock(samples, count, sampleRate);
    });
    const Settings& s = Settings::instance();
    decoder->setReceiveOptions(s.fadingEnvelope, s.matchedBandwidth);
    // Also until a capture device starts, the decoder is the one the settings ask for.
    decoder->setSoftDecoding(s.softDecoding);
    decoder->configure(s.useAFC, PROVISIONAL_RATE_HZ, decoderTone(), s.wpmMin, s.wpmMax, s.squelch,
                       0.0f, s.toneFreqMinHz, s.toneFreqMaxHz);
    // A retry keeps the failure it is retrying, so the label does not grow.
    if (!audioRetryTimer->isActive())
        audioLabelBase = audioLabel->text();
    QAudioDevice device;
    if (!s.audioInputDevice.isEmpty()) {
        device = findInput(s.audioInputDevice);
        if (device.isNull()) {
            audioLabelBase =
                QStringLiteral("Audio: '%1' not found, using default").arg(s.audioInputDevice);
            audioLabel->setText(audioLabelBase);
        }
    }
    audio->start(device);
}

// Start failures and a device lost while running: the reason is shown and
// capture is retried until it comes back.
void MainWindow::onAudioError(const QString& reason) {
    if (captureRunning) {
        captureRunning = false;
        audioLabelBase = QStringLiteral("Audio: lost");
        stopRecording();
    }
    audioLabel->setText(QStringLiteral("%1 — %2").arg(audioLabelBase, reason));
    audioLabel->setStyleSheet(QStringLiteral("color: #cc4444;"));
    if (!audioRetryTimer->isActive())
        audioRetryTimer->start();
}

void MainWindow::onAudioStarted(float sampleRate) {
    captureRunning = true;
    sinceLastBlock.start();
    audioRetryTimer->stop();
    audioLabel->setStyleSheet(QString());
    audioLabel->setText(QStringLiteral("Audio: %1 Hz").arg(static_cast<int>(sampleRate)));
    const Settings& s = Settings::instance();
    freqLocked = s.toneFreqFixed;
    if (freqLocked)
        freqLabel->setText(QStringLiteral("Freq: %1 Hz (locked)").arg(static_cast<int>(s.toneFreqHz)));
    dropWpmLock();
    // configureDecoder reads the capture rate this signal has just reported.
    configureDecoder(s.wpmMin, s.wpmMax);
    waterfall->setSampleRate(sampleRate);
    multiDecoder->stop();  // rebuilt at the new rate
    updateMultiDecoder();
}

void MainWindow::onCapturedBlock(const float* samples, int count, float sampleRate) {
    sinceLastBlock.start();
    decoder->pushSamples(samples, count);
    multiDecoder->pushSamples(samples, count);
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
    // Without capture the file would hold nothing and still be "saved".
    if (!captureRunning) {
        statusBar()->showMessage(QStringLiteral("Record: no audio input is running"),
                                 RECORD_OPEN_FAILED_MS);
        sendPanel->cancelRecording();
        return;
    }
    if (!WavRecorder::rateSupported(audio->rate())) {
        statusBar()->showMessage(QStringLiteral("Record: capture rate %1 Hz is below the %2 Hz a recording needs")
                                     .arg(double(audio->rate()))
                                     .arg(double(WavRecorder::MIN_RATE_HZ)),
                                 RECORD_OPEN_FAILED_MS);
        sendPanel->cancelRecording();
        return;
    }
    const QString folder = Settings::instance().recordingFolder;
    if (!folder.isEmpty())
        QDir().mkpath(folder);
    const QString fileName =
        WavRecorder::makeFileName(QDateTime::currentDateTime(), decoder->frequencyHz());
    const QString name = folder.isEmpty() ? fileName : QDir(folder).filePath(fileName);
    if (!recorder->start(name)) {
        statusBar()->showMessage(QStringLiteral("Record: could not open %1").arg(name),
                                 RECORD_OPEN_FAILED_MS);
        sendPanel->setRecording(false);
        return;
    }
    recordingTime.start();
    recordLabel->setToolTip(QFileInfo(recorder->fileName()).absoluteFilePath());
    updateRecordLabel();
}

// A recording that reached the WAV size limit goes on in a new file.
void MainWindow::showRecordingFile(const QString& fileName) {
    const QString path = QFileInfo(fileName).absoluteFilePath();
    recordLabel->setToolTip(path);
    statusBar()->showMessage(QStringLiteral("Recording continues in %1").arg(path), RECORD_SAVED_MS);
}

// A write failed (a full disk): the recording ends at once, so the user
// learns it now, not when pressing stop.
void MainWindow::onRecordingCutShort() {
    stopRecording();
}

void MainWindow::updateRecordLabel() {
    const bool on = recorder->isRecording();
    recordLabel->setVisible(on);
    if (on)
        recordLabel->setText(QStringLiteral("● REC %1").arg(elapsedText(recordingTime.elapsed())));
}

void MainWindow::stopRecording() {
    if (!recorder->isRecording())
        return;
    const bool written = recorder->finish();
    const QString path = QFileInfo(recorder->fileName()).absoluteFilePath();
    sendPanel->cancelRecording();
    updateRecordLabel();
    if (written)
        statusBar()->showMessage(QStringLiteral("Saved %1 (%2s)")
                                     .arg(path)
                                     .arg(double(recorder->durationSeconds()), 0, 'f', 1),
                                 RECORD_SAVED_MS);
    else
        statusBar()->showMessage(QStringLiteral("Record: %1 cut short after %2s, a write failed")
                                     .arg(path)
                                     .arg(double(recorder->durationSeconds()), 0, 'f', 1),
                                 RECORD_SAVED_MS);
}
