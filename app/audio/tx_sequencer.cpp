#include "tx_sequencer.h"

#include "cw_keyer.h"
#include "dahdit.h"

#include <algorithm>

namespace {
dahdit_tx_config_t libraryConfig(const TxParams& p) {
    dahdit_tx_config_t config = dahdit_tx_default_config();
    config.sample_rate = float(TX_SAMPLE_RATE_HZ);
    config.freq = p.toneHz;
    config.amplitude = p.amplitude;
    config.wpm = p.wpm;
    return config;
}

// The gap the keyer puts before the second E of `pair`.
int64_t keyerGap(const char* pair, const TxParams& p) {
    const KeyerTimeline t = CwKeyer::buildTimeline(QLatin1String(pair), float(p.wpm), float(p.farnsworthWpm));
    return timelineSamples(t.at(1).durationMs);
}

bool sendable(const QString& unit) { return !CwKeyer::buildTimeline(unit, 20.0f, 0.0f).empty(); }
}

TxSequencer::TxSequencer(const TxParams& p)
    : params(p),
      farnsworth(p.farnsworthWpm > 0 && p.farnsworthWpm < p.wpm),
      leadLeft(int64_t(LEAD_MS) * TX_SAMPLE_RATE_HZ / 1000) {
    if (farnsworth) {
        timeline = std::make_unique<TimelineRenderer>(p.toneHz, p.amplitude);
        letterGap = keyerGap("EE", p);
        wordGap = keyerGap("E E", p);
        return;
    }
    const dahdit_tx_config_t config = libraryConfig(p);
    stream = dahdit_tx_create(&config);
    // E is one dot and the closing word gap of seven: the library's own dot.
    const int64_t dit = std::max(1, dahdit_encode_length("E", &config)) / 8;
    letterGap = 3 * dit;
    wordGap = 7 * dit;
}

TxSequencer::~TxSequencer() { dahdit_tx_destroy(stream); }

// Units are the keyer's: one character, or a "<...>" group, and only what the
// keyer sends, so the audio and the keying line carry the same marks.
void TxSequencer::append(const QString& text, bool wordBreak) {
    pendingBreak = pendingBreak || wordBreak;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isSpace()) {
            pendingBreak = true;
            continue;
        }
        qsizetype end = i + 1;
        if (text[i] == QLatin1Char('<')) {
            const qsizetype close = text.indexOf(QLatin1Char('>'), i + 1);
            if (close >= 0)
                end = close + 1;
        }
        const QString unit = text.mid(i, end - i).toUpper();
        i = end - 1;
        if (!sendable(unit))
            continue;
        queue.push_back({unit, pendingBreak});
        pendingBreak = false;
        done = false;
    }
}

void TxSequencer::startUnit(const Unit& unit) {
    inUnit = true;
    if (farnsworth) {
        timeline->append(CwKeyer::buildTimeline(unit.text, float(params.wpm), float(params.farnsworthWpm)));
        return;
    }
    // The stream renders the character and its closing word gap; only the
    // tone is taken, the gap is ours to choose.
    dahdit_tx_send(stream, unit.text.toUtf8().constData());
    toneLeft = std::max<int64_t>(0, int64_t(dahdit_tx_pending(stream)) - wordGap);
}

int64_t TxSequencer::renderUnit(float* out, int64_t n) {
    if (farnsworth) {
        const int64_t k = timeline->render(out, n);
        inUnit = !timeline->empty();
        return k;
    }
    const int64_t k = std::min(n, toneLeft);
    dahdit_tx_pull(stream, out, int(k));
    toneLeft -= k;
    if (toneLeft == 0) {
        dahdit_tx_abort(stream);  // the phase stays where the tone ended
        inUnit = false;
    }
    return k;
}

void TxSequencer::silence(float* out, int64_t n) {
    std::fill(out, out + n, 0.0f);
    if (farnsworth)
        timeline->advance(n);  // the Farnsworth tone's phase runs through gaps
    silent += n;
}

void TxSequencer::render(float* out, int64_t n) {
    int64_t at = 0;
    while (at < n) {
        if (leadLeft > 0) {
            const int64_t k = std::min(leadLeft, n - at);
            std::fill(out + at, out + at + k, 0.0f);
            leadLeft -= k;
            at += k;
            continue;
        }
        if (inUnit) {
            at += renderUnit(out + at, n - at);
            if (!inUnit) {
                sentAny = true;
                silent = 0;
            }
            continue;
        }
        if (!queue.empty()) {
            const int64_t gap = !sentAny ? 0 : queue.front().wordBreak ? wordGap : letterGap;
            if (silent < gap) {
                const int64_t k = std::min(gap - silent, n - at);
                silence(out + at, k);
                at += k;
                continue;
            }
            startUnit(queue.front());
            queue.pop_front();
            continue;
        }
        if (!done) {
            done = true;
            endAt = renderedCount + at;
        }
        const int64_t k = n - at;
        silence(out + at, k);
        at += k;
    }
    renderedCount += n;
}
