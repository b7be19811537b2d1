#include "tx_controller.h"

#include "tx_render.h"

#include <QAudioFormat>
#include <QAudioSink>
#include <QMediaDevices>
#include <QMetaObject>

#include <algorithm>
#include <cstdint>

namespace {
constexpr int64_t samplesOf(int ms) { return int64_t(ms) * TX_SAMPLE_RATE_HZ / 1000; }
// What a sound server may hold beyond the buffer it grants.
constexpr int SERVER_MARGIN_MS = 20;
}

TxController::StreamDevice::StreamDevice(TxController* owner_) : QIODevice(owner_), owner(owner_) {
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

// The stream never runs dry while a transmission lasts.
qint64 TxController::StreamDevice::bytesAvailable() const {
    return (owner->transmitting ? qint64(1) << 30 : 0) + QIODevice::bytesAvailable();
}

qint64 TxController::StreamDevice::readData(char* data, qint64 maxSize) {
    const int64_t n = maxSize / qint64(sizeof(int16_t));
    if (n <= 0)
        return 0;
    if (floats.size() < size_t(n))
        floats.resize(size_t(n));
    owner->pull(floats.data(), n);
    toPcm16(floats.data(), size_t(n), reinterpret_cast<int16_t*>(data));
    return n * qint64(sizeof(int16_t));
}

qint64 TxController::StreamDevice::writeData(const char*, qint64) { return -1; }

TxController::TxController(QObject* parent) : QObject(parent), device(new StreamDevice(this)) {}

TxController::~TxController() {
    if (sink) {
        disconnect(sink, nullptr, this, nullptr);
        sink->stop();
    }
    transmitting = false;
    emit transmittingChanged(false);
}

void TxController::setSendParams(int wpm, float toneHz, float amplitude) {
    params.wpm = wpm;
    params.toneHz = toneHz;
    params.amplitude = amplitude;
}

void TxController::setFarnsworth(bool enabled, int fwWpm) {
    farnsworth = enabled;
    farnsworthWpm = fwWpm;
}

void TxController::setOutputDevice(const QString& description) { outputDescription = description; }

QAudioDevice TxController::chosenOutput() const {
    if (!outputDescription.isEmpty()) {
        for (const QAudioDevice& d : QMediaDevices::audioOutputs())
            if (d.description() == outputDescription)
                return d;
    }
    return QMediaDevices::defaultAudioOutput();
}

void TxController::pull(float* out, int64_t n) {
    if (!sequencer) {
        std::fill(out, out + n, 0.0f);
        return;
    }
    sequencer->render(out, n);
    if (!sequencer->textDone() || endQueued || !transmitting || !sink)
        return;
    // What is still unplayed: the server's buffer as it stood when it asked
    // for these samples, and these.
    const int64_t queued = (sink->bufferSize() - sink->bytesFree()) / qint64(sizeof(int16_t));
    const int64_t played = sequencer->rendered() - n - std::max<int64_t>(0, queued);
    if (played < sequencer->textEnd() + samplesOf(TAIL_MS + SERVER_MARGIN_MS))
        return;
    // Reported from the event loop: a slot may start the next transmission,
    // which must not happen inside the sink's own read.
    endQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this, current = generation] {
            if (current == generation)
                endTransmission(true);
        },
        Qt::QueuedConnection);
}

void TxController::send(const QString& text) {
    if (text.isEmpty() || !fits(text))
        return;
    TxParams p = params;
    p.farnsworthWpm = farnsworth ? farnsworthWpm : 0;
    releaseSink();
    ++generation;
    sequencer = std::make_unique<TxSequencer>(p);
    sequencer->append(text, false);
    endQueued = false;
    // A new sink for every transmission, on the output chosen now: a sink
    // started again after a stop may never pull, and one whose device has
    // gone would wait for it for ever.
    QAudioFormat format;
    format.setSampleFormat(QAudioFormat::Int16);
    format.setChannelCount(1);
    format.setSampleRate(TX_SAMPLE_RATE_HZ);
    sink = new QAudioSink(chosenOutput(), format, this);
    sink->setBufferSize(qsizetype(samplesOf(BUFFER_MS) * qint64(sizeof(int16_t))));
    connect(sink, &QAudioSink::stateChanged, this, &TxController::onAudioStateChanged);
    transmitting = true;
    sink->start(device);
    emit transmittingChanged(true);
    // A sink that could not open (no output device, no sound server) has
    // already stopped, before there was a transmission to end: end it now, or
    // it would never end and keep the transmitter keyed.
    if (sink->state() == QAudio::StoppedState)
        endTransmission(false);
}

bool TxController::append(const QString& text, bool wordBreak) {
    if (!transmitting || !sequencer || endQueued || !fits(text))
        return false;
    sequencer->append(text, wordBreak);
    return true;
}

// Deleted later: this may run inside the sink's own signal.
void TxController::releaseSink() {
    if (!sink)
        return;
    disconnect(sink, nullptr, this, nullptr);
    sink->stop();
    sink->deleteLater();
    sink = nullptr;
}

void TxController::abort() {
    // Cleared first, so the sink's own stop does not report a completed send.
    transmitting = false;
    releaseSink();
    sequencer.reset();
    emit transmittingChanged(false);
}

// The stream never runs dry, so a sink that stops or idles on its own has
// failed: the transmission ends, but not all of it went out.
void TxController::onAudioStateChanged(QAudio::State state) {
    if ((state != QAudio::StoppedState && state != QAudio::IdleState))
        return;
    endTransmission(false);
}

void TxController::endTransmission(bool complete) {
    if (!transmitting)
        return;
    transmitting = false;
    releaseSink();
    sequencer.reset();
    emit transmittingChanged(false);
    if (complete)
        emit sendComplete();
}
