#ifndef TARVIK_CW_KEYER_H
#define TARVIK_CW_KEYER_H

#include "keying_output.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class QTimer;

// One interval of a keyed text.
struct KeyerElement {
    bool keyDown;         // mark when true, space when false
    uint32_t durationMs;  // at least 1
    bool endsChar;        // set on the last mark of a character or prosign
};

using KeyerTimeline = std::vector<KeyerElement>;

// Keys a transmitter directly: turns text into a timeline of marks and spaces
// and plays it on its keying output from the event loop.
class CwKeyer : public QObject {
    Q_OBJECT
public:
    explicit CwKeyer(QObject* parent = nullptr);
    ~CwKeyer() override;

    // The keyer's own conversion of text to marks and spaces at wpm, with the
    // gaps stretched to the Farnsworth speed fw when 0 < fw < wpm.
    static KeyerTimeline buildTimeline(const QString& text, float wpm, float fw);

    // Cancels whatever is being sent and starts text from its beginning.
    void send(const QString& text, float wpm, float fw);
    // Extends what is being sent by text, after a word gap when wordBreak is
    // set (or text starts with a blank), else a letter gap; idle, it sends.
    void append(const QString& text, bool wordBreak, float wpm, float fw);
    // Stops at once with the key up; no keyingFinished.
    void abort();
    bool isRunning() const { return running; }

    // Takes the output over; the previous one is keyed up, closed and deleted.
    void setOutput(std::unique_ptr<KeyingOutput> newOutput);
    bool openOutput(QString* error = nullptr);
    // Aborts and closes the output; the object stays for a later openOutput.
    void closeOutput();
    bool hasOpenOutput() const { return output && output->isOpen(); }

signals:
    void keyStateChanged(bool down);
    void keyingFinished();
    void charSent();

private slots:
    void step();

private:
    void keyOutput(bool down);
    void finish();

    KeyerTimeline timeline;
    int index = 0;
    bool running = false;
    QTimer* timer = nullptr;
    std::unique_ptr<KeyingOutput> output;
    // Bumped by every abort, so a step interrupted by a slot that aborted or
    // sent anew stops touching the timeline it no longer owns.
    uint64_t generation = 0;
    // Elements are scheduled against the time since the first one started,
    // so timer latency does not add up over a long text.
    QElapsedTimer clock;
    int64_t deadlineNs = 0;
};

#endif
