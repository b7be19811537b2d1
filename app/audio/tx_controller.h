#ifndef TARVIK_TX_CONTROLLER_H
#define TARVIK_TX_CONTROLLER_H

#include "tx_sequencer.h"

#include <QAudioDevice>
#include <QObject>
#include <QString>

#include <cstdint>

class QThread;
class TxPlayer;

// Plays a text as a Morse tone, for transmitters keyed by audio or as a
// sidetone. A transmission is one continuous stream, rendered as the sink
// pulls it on a thread of its own and kept ahead of the device by a buffer;
// text appended while it runs extends it without a gap. The end is reported
// once the device has played the last sample and a short tail, so whoever
// holds PTT around it cuts nothing.
class TxController : public QObject {
    Q_OBJECT
public:
    // The longest text sent at once, from the send line or the API; longer
    // texts are refused whole.
    static constexpr int MAX_TEXT_CHARS = 16384;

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
    // Extends the running transmission; false (nothing done) when idle, when
    // its end is already decided or when the text does not fit.
    bool append(const QString& text, bool wordBreak);
    // Stops playback; always reports that nothing is transmitting.
    void abort();
    bool isTransmitting() const { return transmitting; }

signals:
    void transmittingChanged(bool tx);
    void sendComplete();

private:
    QAudioDevice chosenOutput() const;
    void onPlayerFinished(bool complete, quint64 number);
    void endTransmission(bool complete);
    // Runs f on the player's thread and waits for it.
    template <typename F>
    void onPlayer(F f);

    TxParams params;
    bool farnsworth = false;
    int farnsworthWpm = 10;
    QString outputDescription;
    bool transmitting = false;
    uint64_t generation = 0;  // counts sends, so a late end meets only its own
    QThread* thread;
    TxPlayer* player;
};

#endif
