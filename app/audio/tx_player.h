#ifndef TARVIK_TX_PLAYER_H
#define TARVIK_TX_PLAYER_H

#include "tx_sequencer.h"

#include <QAudio>
#include <QAudioDevice>
#include <QIODevice>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class QAudioSink;

// The transmit sink and what feeds it, on a thread of their own so that a
// busy GUI thread (a slow rig, a long decode) cannot starve the device. It
// lives on that thread: start and stop are called there; append may be
// called from any thread.
class TxPlayer : public QObject {
    Q_OBJECT
public:
    // Silence held after the last sample before the end is reported.
    static constexpr int TAIL_MS = 50;
    // Audio kept ahead of the device.
    static constexpr int BUFFER_MS = 150;

    // Hands the sink what the sequencer renders, as 16-bit samples; the
    // stream never runs dry while the player plays.
    class StreamDevice : public QIODevice {
    public:
        explicit StreamDevice(TxPlayer* owner);
        bool isSequential() const override { return true; }
        qint64 bytesAvailable() const override;

    protected:
        qint64 readData(char* data, qint64 maxSize) override;
        qint64 writeData(const char* data, qint64 maxSize) override;

    private:
        TxPlayer* owner;
        std::vector<float> floats;  // reused: pulling allocates nothing once warm
    };

    TxPlayer();
    ~TxPlayer() override;

    // A new transmission of text on output, numbered `generation`; false
    // when the sink failed at once.
    bool start(const QAudioDevice& output, const TxParams& params, const QString& text, uint64_t generation);
    // Extends the running transmission; false once its end is decided.
    bool append(const QString& text, bool wordBreak);
    // Ends playback at once (no finished signal).
    void stop();

signals:
    // The transmission numbered `generation` has ended: complete when its
    // last sample and the tail have played, else the device failed.
    void finished(bool complete, quint64 generation);

private:
    void onStateChanged(QAudio::State state);
    // Renders n samples for the sink and notices when they reach past the end.
    void pull(float* out, int64_t n);

    StreamDevice* device;
    QAudioSink* sink = nullptr;
    uint64_t generation = 0;
    bool playing = false;
    std::mutex lock;  // guards sequencer and ended against append
    std::unique_ptr<TxSequencer> sequencer;
    bool ended = false;
};

#endif
