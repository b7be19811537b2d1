#ifndef TARVIK_CW_KEYER_H
#define TARVIK_CW_KEYER_H

#include "keying_output.h"

#include <QObject>
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// One interval of a keyed text.
struct KeyerElement {
    bool keyDown;         // mark when true, space when false
    uint32_t durationMs;  // at least 1
    bool endsChar;        // set on the last mark of a character or prosign
};

using KeyerTimeline = std::vector<KeyerElement>;

// Keys a transmitter directly: turns text into a timeline of marks and spaces
// and plays it on its keying output. The timeline is played on the keyer's
// own thread against absolute deadlines of the monotonic clock, so a busy
// event loop cannot stretch an element; the line is written from that thread
// too. Everything else, signals included, lives on the owner's thread: the
// reports reach it queued, and isRunning follows them, so what a slot sees
// agrees with what was reported so far.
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
    // set (or text starts with a blank), else a letter gap, without a break
    // in the keying; idle, it sends.
    void append(const QString& text, bool wordBreak, float wpm, float fw);
    // Stops at once with the key up (the line is written before it returns);
    // no keyingFinished, and nothing still queued from the stopped text is
    // reported.
    void abort();
    bool isRunning() const { return running; }

    // Takes the output over; the previous one is keyed up, closed and deleted.
    void setOutput(std::unique_ptr<KeyingOutput> newOutput);
    bool openOutput(QString* error = nullptr);
    // Aborts and closes the output; the object stays for a later openOutput.
    void closeOutput();
    bool hasOpenOutput() const;

signals:
    void keyStateChanged(bool down);
    void keyingFinished();
    void charSent();

private:
    enum class Report { KeyDown, KeyUp, CharSent, Finished };

    // The keying thread.
    void keyingLoop();
    void play(std::unique_lock<std::mutex>& lock, uint64_t sendNumber);
    void keyOutput(bool down);
    // Queued to the owner's thread.
    void report(uint64_t sendNumber, Report what);

    // The owner's thread.
    void deliver(uint64_t sendNumber, Report what);

    bool running = false;

    // Guards everything below, and every use of the output, between the
    // owner's thread and the keying thread.
    mutable std::mutex mutex;
    std::condition_variable wake;
    // Bumped by every abort: the keying thread stops playing a text whose
    // number is no longer current, and its reports still queued are dropped.
    uint64_t generation = 0;
    KeyerTimeline pending;  // handed to the keying thread by send
    KeyerTimeline playing;  // what the keying thread plays; append extends it
    bool playingText = false;  // the keying thread is inside playing
    bool quitting = false;
    std::unique_ptr<KeyingOutput> output;
    std::thread thread;
};

#endif
