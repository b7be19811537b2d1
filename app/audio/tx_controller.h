#ifndef TARVIK_TX_CONTROLLER_H
#define TARVIK_TX_CONTROLLER_H

#include <QAudio>
#include <QAudioDevice>
#include <QByteArray>
#include <QIODevice>
#include <QObject>
#include <QString>

#include <vector>

class QAudioSink;

// Plays a text as a Morse tone on the default audio output, for transmitters
// keyed by audio or as a sidetone. Each send renders the whole text first:
// through the modem library, or, with Farnsworth spacing, from the hardware
// keyer's timeline so that both share the same stretched gaps.
class TxController : public QObject {
    Q_OBJECT
public:
    // The rendered block, handed to the sink in pull mode.
    class SampleDevice : public QIODevice {
    public:
        explicit SampleDevice(QObject* parent);
        // Replaces the samples and starts reading them from the beginning.
        void setSamples(const QByteArray& pcm);
        bool isSequential() const override { return false; }
        qint64 bytesAvailable() const override;

    protected:
        qint64 readData(char* data, qint64 maxSize) override;
        qint64 writeData(const char* data, qint64 maxSize) override;

    private:
        QByteArray samples;
        qint64 position = 0;
    };

    explicit TxController(QObject* parent);
    ~TxController() override;

    // Both take effect at the next send.
    void setSendParams(int wpm, float toneHz, float amplitude);
    void setFarnsworth(bool enabled, int fwWpm);
    // Renders text and starts playing it, replacing anything still playing.
    // An empty text, or one the encoder refuses, does nothing.
    void send(const QString& text);
    // Stops playback; always reports that nothing is transmitting.
    void abort();
    bool isTransmitting() const { return transmitting; }

signals:
    void transmittingChanged(bool tx);
    void sendComplete();

private slots:
    void onAudioStateChanged(QAudio::State state);

private:
    bool render(const QString& text, std::vector<float>& out) const;
    void endTransmission(bool complete);

    float toneHz = 800.0f;
    int wpm = 20;
    float amplitude = 0.8f;
    bool transmitting = false;
    bool starting = false;
    bool farnsworth = false;
    int farnsworthWpm = 10;
    QAudioSink* sink = nullptr;
    QAudioDevice sinkDevice;  // the output the sink was made for
    SampleDevice* device = nullptr;
};

#endif
