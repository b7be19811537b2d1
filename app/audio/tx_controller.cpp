#include "tx_controller.h"

#include "cw_keyer.h"
#include "dahdit.h"
#include "tx_render.h"

#include <QAudioFormat>
#include <QAudioSink>
#include <QMediaDevices>

#include <algorithm>
#include <cstring>

TxController::SampleDevice::SampleDevice(QObject* parent) : QIODevice(parent) {
    // Unbuffered: a new text must not be preceded by bytes read ahead of the old one.
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

void TxController::SampleDevice::setSamples(const QByteArray& pcm) {
    samples = pcm;
    position = 0;
    seek(0);
}

qint64 TxController::SampleDevice::bytesAvailable() const {
    return (samples.size() - position) + QIODevice::bytesAvailable();
}

qint64 TxController::SampleDevice::readData(char* data, qint64 maxSize) {
    const qint64 remaining = samples.size() - position;
    if (remaining <= 0)
        return -1;
    const qint64 n = std::min(maxSize, remaining);
    std::memcpy(data, samples.constData() + position, static_cast<size_t>(n));
    position += n;
    return n;
}

qint64 TxController::SampleDevice::writeData(const char*, qint64) { return -1; }

TxController::TxController(QObject* parent) : QObject(parent), device(new SampleDevice(this)) {}

TxController::~TxController() {
    if (sink) {
        disconnect(sink, nullptr, this, nullptr);
        sink->stop();
    }
    transmitting = false;
    emit transmittingChanged(false);
    delete sink;
}

void TxController::setSendParams(int newWpm, float newToneHz, float newAmplitude) {
    wpm = newWpm;
    toneHz = newToneHz;
    amplitude = newAmplitude;
}

void TxController::setFarnsworth(bool enabled, int fwWpm) {
    farnsworth = enabled;
    farnsworthWpm = fwWpm;
}

bool TxController::render(const QString& text, std::vector<float>& out) const {
    if (farnsworth && farnsworthWpm < wpm) {
        out = synthesiseTimeline(CwKeyer::buildTimeline(text, float(wpm), float(farnsworthWpm)), toneHz,
                                 amplitude);
        return true;
    }
    dahdit_tx_config_t config = dahdit_tx_default_config();
    config.sample_rate = float(TX_SAMPLE_RATE_HZ);
    config.freq = toneHz;
    config.amplitude = amplitude;
    config.wpm = wpm;
    float* samples = nullptr;
    int count = 0;
    if (dahdit_encode(text.toUtf8().constData(), &config, &samples, &count) != 0)
        return false;
    out.assign(samples, samples + count);
    dahdit_free(samples);
    return true;
}

void TxController::send(const QString& text) {
    if (text.isEmpty())
        return;
    std::vector<float> samples;
    if (!render(text, samples))
        return;
    device->setSamples(toPcm16(samples.data(), samples.size()));
    // A sink whose device has gone would wait for it for ever when started:
    // each send plays on the output that is the default now.
    const QAudioDevice output = QMediaDevices::defaultAudioOutput();
    if (sink && sinkDevice != output) {
        disconnect(sink, nullptr, this, nullptr);
        sink->stop();
        delete sink;
        sink = nullptr;
    }
    if (!sink) {
        QAudioFormat format;
        format.setSampleFormat(QAudioFormat::Int16);
        format.setChannelCount(1);
        format.setSampleRate(TX_SAMPLE_RATE_HZ);
        sink = new QAudioSink(output, format, this);
        sinkDevice = output;
        connect(sink, &QAudioSink::stateChanged, this, &TxController::onAudioStateChanged);
    }
    // Restarting a playing sink stops it first; that stop is not the end of
    // the transmission.
    starting = true;
    sink->start(device);
    starting = false;
    transmitting = true;
    emit transmittingChanged(true);
    // A sink that could not open (no output device, no sound server) has
    // already stopped, before there was a transmission to end: end it now, or
    // it would never end and keep the transmitter keyed.
    if (sink->state() == QAudio::StoppedState)
        endTransmission(false);
}

void TxController::abort() {
    // Cleared first, so the sink's own stop does not report a completed send.
    transmitting = false;
    if (sink)
        sink->stop();
    emit transmittingChanged(false);
}

void TxController::onAudioStateChanged(QAudio::State state) {
    if (starting || (state != QAudio::StoppedState && state != QAudio::IdleState))
        return;
    // A device that failed part-way still ends the transmission, but the
    // text did not all go out.
    endTransmission(sink->error() == QAudio::NoError);
}

void TxController::endTransmission(bool complete) {
    if (!transmitting)
        return;
    transmitting = false;
    emit transmittingChanged(false);
    if (complete)
        emit sendComplete();
}
