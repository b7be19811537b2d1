#ifndef TARVIK_AUDIO_CONTROLLER_H
#define TARVIK_AUDIO_CONTROLLER_H

#include <QAudio>
#include <QAudioDevice>
#include <QAudioFormat>
#include <QObject>
#include <QString>

#include <functional>
#include <vector>

class PulseCapture;
class QAudioSource;
class QIODevice;

// Captures one input device and hands the first channel of every block, as
// floats scaled to +-1.0, to its consumers together with the device rate.
class AudioController : public QObject {
    Q_OBJECT
public:
    using Consumer = std::function<void(const float* samples, int count, float sampleRate)>;

    explicit AudioController(QObject* parent);
    ~AudioController() override;

    // Opens `device` (the system default when null), closing any capture first.
    bool start(const QAudioDevice& device);
    void stop();
    bool isActive() const;
    float rate() const { return sampleRate; }

    void addConsumer(Consumer consumer);
    void clearConsumers();

signals:
    void started(float sampleRate);
    void stopped();
    void error(QString msg);

private slots:
    void onStateChanged(QAudio::State state);
    void onReadyRead();

private:
    // When the toolkit's backend cannot open the device (it has lost the
    // audio server for good), capture goes straight to the server.
    bool startDirect(const QAudioDevice& device);
    void deliver(const float* samples, int count);

    // A child from birth, yet deleted at every close so that each open
    // starts from a fresh source for the new device and format.
    QAudioSource* source = nullptr;
    QIODevice* input = nullptr;
    float sampleRate = 44100.0f;
    QAudioFormat format;
    std::vector<Consumer> consumers;
    PulseCapture* direct = nullptr;
};

#endif
