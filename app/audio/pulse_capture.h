#ifndef TARVIK_PULSE_CAPTURE_H
#define TARVIK_PULSE_CAPTURE_H

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

// Capture straight from the PulseAudio server, on a connection of its own
// made at each start. The toolkit's audio backend keeps one connection for
// the whole process and gives it up for good when the server stays away for
// more than a few seconds; this one reaches a server that came back later.
// Blocks of signed 16-bit mono are read on a thread of their own and handed
// over on the thread that started the capture.
class PulseCapture : public QObject {
    Q_OBJECT
public:
    explicit PulseCapture(QObject* parent);
    ~PulseCapture() override;

    // `source` is the server's name for the input; empty means its default.
    // False, with the server's message, when the server or source is absent.
    bool start(const QByteArray& source, int rateHz, QString* why);
    // Returns at once: a read still waiting for the server ends on its own
    // and closes the stream then, so a server that hangs cannot hang the caller.
    void stop();
    bool isRunning() const { return running != nullptr; }

signals:
    // Samples scaled to +-1.0.
    void samples(std::vector<float> block);
    // The server went away or the stream broke; capture has stopped.
    void failed(QString reason);

private:
    struct Reader;  // what the reading thread shares with this object
    std::shared_ptr<Reader> running;
};

#endif
