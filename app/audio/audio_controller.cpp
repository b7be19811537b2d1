/*
 * Opens an input through Qt's audio source and turns its bytes into float blocks for the
 * consumers; if that source yields no stream, a PulseCapture records the same device instead. Both
 * paths meet in deliver(), which adds the current rate. start() begins with stop(), and
 * startDirect() drops the Qt source once it succeeds, so at most one path is live. Consumers stay
 * registered across stop() and start() until they are cleared.
 */
#include "audio_controller.h"

#include "pulse_capture.h"
#include "sample_convert.h"

#include <QAudioSource>
#include <QMediaDevices>

namespace {
constexpr int CAPTURE_RATE_HZ = 48000;
constexpr int SOURCE_BUFFER_FRAMES = 4096;
}

AudioController::AudioController(QObject* parent)
    : QObject(parent), direct(new PulseCapture(this)) {
    connect(direct, &PulseCapture::samples, this,
            [this](const std::vector<float>& block) { deliver(block.data(), int(block.size())); });
    // The reading thread has already ended by now, but the capture still holds its reader until
    // stop() is called.
    connect(direct, &PulseCapture::failed, this, [this] {
        direct->stop();
        emit error(QStringLiteral("Audio device error"));
    });
}

AudioController::~AudioController() { stop(); }

bool AudioController::start(const QAudioDevice& wanted) {
    stop();
    QAudioDevice chosen = wanted.isNull() ? QMediaDevices::defaultAudioInput() : wanted;
    if (chosen.isNull()) {
        emit error(QStringLiteral("No audio input device available"));
        return false;
    }
    QAudioFormat requested;
    requested.setSampleFormat(QAudioFormat::Int16);
    requested.setChannelCount(1);
    requested.setSampleRate(CAPTURE_RATE_HZ);
    // The preferred format may have another rate, sample type or channel count, so later code
    // reads these from format and sampleRate, not from the constants.
    format = chosen.isFormatSupported(requested) ? requested : chosen.preferredFormat();
    sampleRate = float(format.sampleRate());

    source = new QAudioSource(chosen, format, this);
    const int channels = format.channelCount() < 1 ? 1 : format.channelCount();
    // The size is in bytes and must be set before start(): 16-bit mono gives 2 * 1 * 4096 = 8192
    // bytes, about 85 ms at 48000 Hz.
    source->setBufferSize(bytesPerSample(format.sampleFormat()) * channels * SOURCE_BUFFER_FRAMES);
    connect(source, &QAudioSource::stateChanged, this, &AudioController::onStateChanged);
    input = source->start();
    if (!input) {
        if (startDirect(chosen))
            return true;
        emit error(QStringLiteral("Failed to open audio device"));
        return false;
    }
    connect(input, &QIODevice::readyRead, this, &AudioController::onReadyRead);
    emit started(sampleRate);
    return true;
}

bool AudioController::startDirect(const QAudioDevice& device) {
    QString why;
    if (!direct->start(device.id(), CAPTURE_RATE_HZ, &why))
        return false;
    // The Qt source is given up only after the direct capture has opened. Clearing both pointers
    // also keeps stop() from announcing one capture twice.
    delete source;
    source = nullptr;
    input = nullptr;
    format = QAudioFormat();
    format.setSampleFormat(QAudioFormat::Int16);
    format.setChannelCount(1);
    format.setSampleRate(CAPTURE_RATE_HZ);
    sampleRate = float(CAPTURE_RATE_HZ);
    emit started(sampleRate);
    return true;
}

void AudioController::stop() {
    if (direct->isRunning()) {
        direct->stop();
        emit stopped();
    }
    if (!source)
        return;
    source->stop();
    delete source;
    source = nullptr;
    // The device returned by start() belongs to the source and dies with it; onReadyRead() relies
    // on this null.
    input = nullptr;
    emit stopped();
}

bool AudioController::isActive() const {
    return direct->isRunning() || (source && source->state() == QAudio::ActiveState);
}

void AudioController::addConsumer(Consumer consumer) { consumers.push_back(std::move(consumer)); }

void AudioController::clearConsumers() { consumers.clear(); }

void AudioController::onStateChanged(QAudio::State state) {
    // Idle also occurs when data merely pauses, and a plain stop() ends in the stopped state, so
    // the error code decides whether anything is reported.
    const bool ended = state == QAudio::StoppedState || state == QAudio::IdleState;
    if (ended && source && source->error() != QAudio::NoError)
        emit error(QStringLiteral("Audio device error"));
}

void AudioController::onReadyRead() {
    if (!input)
        return;
    const QByteArray bytes = input->readAll();
    if (bytes.isEmpty())
        return;
    const std::vector<float> samples =
        firstChannelToFloat(bytes, format.sampleFormat(), format.channelCount());
    deliver(samples.data(), int(samples.size()));
}

void AudioController::deliver(const float* samples, int count) {
    if (count <= 0)
        return;
    // Consumers run one after another on this thread, and the samples last only for the call. A
    // consumer must not add or clear consumers here, as that would invalidate the loop.
    for (const Consumer& consumer : consumers)
        consumer(samples, count, sampleRate);
}
