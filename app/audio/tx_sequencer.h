#ifndef TARVIK_TX_SEQUENCER_H
#define TARVIK_TX_SEQUENCER_H

#include "tx_render.h"

#include <QString>

#include <cstdint>
#include <deque>
#include <memory>

struct dahdit_tx_t;

// What one transmission is sent with.
struct TxParams {
    int wpm = 20;
    float toneHz = 800.0f;
    float amplitude = 0.8f;
    int farnsworthWpm = 0;  // word speed below wpm stretches the gaps; 0: none
};

// One transmission as a continuous stream of samples at TX_SAMPLE_RATE_HZ,
// rendered a character at a time as it is pulled, so that memory does not
// grow with the text and text appended while it runs follows without a gap.
// It opens with a silent lead that the device start may cut, and sends only
// what the keyer sends, each character at full speed with the keyer's gaps:
// the library's encoder at normal speed, the keyer's timeline with
// Farnsworth spacing. After the text comes silence for as long as it is
// pulled.
class TxSequencer {
public:
    // Enough for the device start to cut without reaching the first ramp.
    static constexpr int LEAD_MS = 100;

    explicit TxSequencer(const TxParams& params);
    ~TxSequencer();
    TxSequencer(const TxSequencer&) = delete;
    TxSequencer& operator=(const TxSequencer&) = delete;

    // Queues text after everything queued before. wordBreak: a word gap
    // separates it from what went before (blanks inside the text count too).
    void append(const QString& text, bool wordBreak);
    // Writes exactly n samples.
    void render(float* out, int64_t n);

    // True once everything queued is rendered.
    bool textDone() const { return done; }
    // Sample index just past the last character (valid when textDone).
    int64_t textEnd() const { return endAt; }
    int64_t rendered() const { return renderedCount; }

private:
    struct Unit {
        QString text;  // one character or one "<...>" prosign group
        bool wordBreak;
    };
    void startUnit(const Unit& unit);
    // Renders from the current character; returns how many samples.
    int64_t renderUnit(float* out, int64_t n);
    void silence(float* out, int64_t n);

    const TxParams params;
    const bool farnsworth;
    dahdit_tx_t* stream = nullptr;            // normal speed
    std::unique_ptr<TimelineRenderer> timeline;  // Farnsworth
    int64_t letterGap = 0;
    int64_t wordGap = 0;

    std::deque<Unit> queue;
    bool pendingBreak = false;  // a blank seen after the last queued character
    bool inUnit = false;
    int64_t toneLeft = 0;  // normal speed: samples of the current character still to pull
    bool sentAny = false;
    int64_t leadLeft;
    int64_t silent = 0;  // samples of silence since the last character
    bool done = false;
    int64_t endAt = 0;
    int64_t renderedCount = 0;
};

#endif
