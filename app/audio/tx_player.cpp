#include "tx_player.h"

#include <QAudioFormat>
#include <QAudioSink>

#include <algorithm>

namespace {
constexpr int64_t samplesOf(int ms) { return int64_t(ms) * TX_SAMPLE_RATE_HZ / 1000; }
// What a sound server may hold beyond the buffer it reports.
constexpr int SERVER_MARGIN_MS = 20;
}

TxPlayer::StreamDevice::StreamDevice(TxPlayer* owner_) : QIODevice(owner_), owner(owner_) {
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

qint64 TxPlayer::StreamDevice::bytesAvailable() const {
    return (owner->playing ? qint64(1) << 30 : 0) + QIODevice::bytesAvailable();
}

qint64 TxPlayer::StreamDevice::readData(char* data, qint64 maxSize) {
    const int64_t n = maxSize / qint64(sizeof(int16_t));
    if (n <= 0)
        return 0;
    if (floats.size() < size_t(n))
        floats.resize(size_t(n));
    owner->pull(floats.data(), n);
    toPcm16(floats.data(), size_t(n), reinterpret_cast<int16_t*>(data));
    return n * qint64(sizeof(int16_t));
}

qint64 TxPlayer::StreamDevice::writeData(const char*, qint64) { return -1; }

TxPlayer::TxPlayer() : device(new StreamDevice(this)) {}

TxPlayer::~TxPlayer() { stop(); }

bool TxPlayer::start(const QAudioDevice& output, const TxParams& params, const QString& text, uint64_t number) {
    stop();
    {
        std::lock_guard<std::mutex> guard(lock);
        sequencer = std::make_unique<TxSequencer>(params);
        sequencer->append(text, false);
        ended = false;
    }
    generation = number;
    // A new sink for every transmission: a sink started again after a stop
    // may never pull, and one whose device has gone would wait for ever.
    QAudioFormat format;
    format.setSampleFormat(QAudioFormat::Int16);
    format.setChannelCount(1);
    format.setSampleRate(TX_SAMPLE_RATE_HZ);
    sink = new QAudioSink(output, format, this);
    sink->setBufferSize(qsizetype(samplesOf(BUFFER_MS) * qint64(sizeof(int16_t))));
    connect(sink, &QAudioSink::stateChanged, this, &TxPlayer::onStateChanged);
    playing = true;
    sink->start(device);
    // A sink that could not open (no output device, no sound server) has
    // stopped already.
    if (sink->state() == QAudio::StoppedState) {
        stop();
        return false;
    }
    return true;
}

bool TxPlayer::append(const QString& text, bool wordBreak) {
    std::lock_guard<std::mutex> guard(lock);
    if (!sequencer || ended)
        return false;
    sequencer->append(text, wordBreak);
    return true;
}

void TxPlayer::stop() {
    playing = false;
    if (sink) {
        disconnect(sink, nullptr, this, nullptr);
        sink->stop();
        // Later: this may run inside the sink's own signal.
        sink->deleteLater();
        sink = nullptr;
    }
    std::lock_guard<std::mutex> guard(lock);
    sequencer.reset();
}

// The stream never runs dry, so a sink that stops or idles on its own has
// failed: the transmission ends, but not all of it went out.
void TxPlayer::onStateChanged(QAudio::State state) {
    if (!playing || (state != QAudio::StoppedState && state != QAudio::IdleState))
        return;
    playing = false;
    emit finished(false, generation);
}

void TxPlayer::pull(float* out, int64_t n) {
    std::lock_guard<std::mutex> guard(lock);
    if (!sequencer) {
        std::fill(out, out + n, 0.0f);
        return;
    }
    sequencer->render(out, n);
    if (!sequencer->textDone() || ended || !sink)
        return;
    // What is still unplayed: the server's buffer as it stood when it asked
    // for these samples, and these.
    const int64_t queued = (sink->bufferSize() - sink->bytesFree()) / qint64(sizeof(int16_t));
    const int64_t played = sequencer->rendered() - n - std::max<int64_t>(0, queued);
    if (played < sequencer->textEnd() + samplesOf(TAIL_MS + SERVER_MARGIN_MS))
        return;
    ended = true;
    emit finished(true, generation);
}
