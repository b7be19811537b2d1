#ifndef TARVIK_TX_CONTROLLER_H
#define TARVIK_TX_CONTROLLER_H

#include "tx_sequencer.h"

#include <QAudio>
#include <QAudioDevice>
#include <QIODevice>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class QAudioSink;

// Plays a text as a Morse tone, for transmitters keyed by audio or as a
// sidetone. A transmission is one continuous stream, rendered as the sink
// pulls it and kept ahead of the device by a buffer that outlasts a busy
// event loop; text appended while it runs extends it without a gap. The end
// is reported once the device has played the last sample and the tail after
// it, so whoever holds PTT around it cuts nothing.
class TxController : public QObject {
    Q_OBJECT
public:
    // The longest text sent at once, from the send line or the API; longer
    // texts are refused whole.
    static constexpr int MAX_TEXT_CHARS = 16384;
    // Audio kept ahead of the device.
    static constexpr int BUFFER_MS = 150;
    // Silence held after the last sample before the end is reported.
    static constexpr int TAIL_MS = 50;

    // Hands the sink what the sequencer renders, as 16-bit samples.
    class StreamDevice : public QIODevice {
    public:
        explicit StreamDevice(TxController* owner);
        bool isSequential() const override { return true; }
        qint64 bytesAvailable() const override;

    protected:
        qint64 readData(char* data, qint64 maxSize) override;
        qint64 writeData(const char* data, qint64 maxSize) override;

    private:
        TxController* owner;
        std::vector<float> floats;  // reused: pulling allocates nothing once warm
    };

    explicit TxController(QObject* parent);
    ~TxController() override;

    // Both take effect at the next send.
    void setSendParams(int wpm, float toneHz, float amplitude);
    void setFarnsworth(bool enabled, int fwWpm);
    // The output device by its description; empty or not present: the default.
    void setOutputDevice(const QString& description);
    static bool fits(const QString& text) { return text.size() <= MAX_TEXT_CHARS; }

    // Starts a transmission of text, replacing anything still playing. An
    // empty text, or one longer than MAX_TEXT_CHARS, does nothing.
    void send(const QString& text);
    // Extends the running transmission; false (nothing done) when idle or
    // when the text does not fit.
    bool append(const QString& text, bool wordBreak);
    // Stops playback; always reports that nothing is transmitting.
    void abort();
    bool isTransmitting() const { return transmitting; }

signals:
    void transmittingChanged(bool tx);
    void sendComplete();

private slots:
    void onAudioStateChanged(QAudio::State state);

private:
    // Renders n samples for the sink and notices when they reach past the end.
    void pull(float* out, int64_t n);
    QAudioDevice chosenOutput() const;
    void endTransmission(bool complete);
    void releaseSink();

    TxParams params;
    bool farnsworth = false;
    int farnsworthWpm = 10;
    QString outputDescription;
    bool transmitting = false;
    bool endQueued = false;
    uint64_t generation = 0;  // counts sends, so a queued end meets only its own
    std::unique_ptr<TxSequencer> sequencer;
    QAudioSink* sink = nullptr;
    StreamDevice* device = nullptr;
};

#endif
