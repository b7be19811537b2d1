/*
 * Feeds audio to a multi-signal decoder, gathers its characters into one word per signal, and
 * passes finished words to a spot finder whose results leave as spotFound. The chain from
 * pushSamples() through onChar() or onSignal() to feedWord() runs inside the push. No lock guards
 * the decoder, the words or the dial, so start(), stop(), setDial() and pushSamples() must not
 * overlap across threads.
 */
#include "multi_decoder_controller.h"

#include <QDateTime>
#include <QMetaObject>

#include <algorithm>

MultiDecoderController::MultiDecoderController(QObject* parent) : QObject(parent) {}

MultiDecoderController::~MultiDecoderController() { stop(); }

void MultiDecoderController::start(float sampleRate, float toneMinHz, float toneMaxHz) {
    stop();
    dahdit_multi_config_t config = dahdit_multi_default_config();
    config.sample_rate = sampleRate;
    config.freq_min = toneMinHz;
    // The cap matters only at low rates: 48000 Hz allows 23040, so 3000 stands, while 6000 Hz
    // lowers it to 2880.
    config.freq_max = std::min(toneMaxHz, 0.48f * sampleRate);
    multi = dahdit_multi_create(&config);
    spots = dahdit_spots_create(&MultiDecoderController::onSpot, this);
    // Either half is useless alone, so stop() releases whichever was created; it copes with a null
    // for the other.
    if (!multi || !spots) {
        stop();
        return;
    }
    minHz = config.freq_min;
    maxHz = config.freq_max;
    dahdit_multi_set_char_cb(multi, &MultiDecoderController::onChar, this);
    dahdit_multi_set_signal_cb(multi, &MultiDecoderController::onSignal, this);
}

void MultiDecoderController::stop() {
    dahdit_multi_destroy(multi);
    multi = nullptr;
    dahdit_spots_destroy(spots);
    spots = nullptr;
    // Unfinished words are dropped, not fed, so a signal of the next decoder with the same id
    // cannot inherit old letters.
    words.clear();
}

void MultiDecoderController::setDial(double khz, bool upper) {
    dialKhz = khz;
    upperSideband = upper;
}

double MultiDecoderController::frequencyKhz(float toneHz) const {
    const double offsetKhz = double(toneHz) / 1000.0;
    // With the dial at 7000 kHz, a 700 Hz tone is 7000.7 kHz on the upper sideband and 6999.3 kHz
    // on the lower.
    return upperSideband ? dialKhz + offsetKhz : dialKhz - offsetKhz;
}

float MultiDecoderController::toneHz(double freqKhz) const {
    const double offsetKhz = upperSideband ? freqKhz - dialKhz : dialKhz - freqKhz;
    return float(offsetKhz * 1000.0);
}

void MultiDecoderController::pushSamples(const float* samples, int count) {
    if (multi)
        dahdit_multi_push(multi, samples, count);
}

// The word's frequency is taken with the dial of the moment it ends, so a
// spot found after the rig moved still names where the station is.
void MultiDecoderController::feedWord(int signalId, float tone, float wpm, float snrDb) {
    Pending& pending = words[signalId];
    // Repeated spaces, or a signal that ends right after one, leave nothing to feed.
    if (pending.word.empty())
        return;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    dahdit_spots_word(spots, signalId, pending.word.c_str(), float(frequencyKhz(tone)), snrDb, wpm, now);
    pending.word.clear();
}

// Characters and signal reports arrive inside dahdit_multi_push, on the
// pushing thread; the words are kept there, and only spots leave, queued.
void MultiDecoderController::onChar(int signalId, float tone, char ch, float, float wpm, float snrDb,
                                    void* user) {
    auto* self = static_cast<MultiDecoderController*>(user);
    if (ch == ' ') {
        self->feedWord(signalId, tone, wpm, snrDb);
        return;
    }
    Pending& pending = self->words[signalId];
    pending.word.push_back(ch);
    // The latest readings are kept because a signal that disappears may never send the space that
    // ends its last word.
    pending.toneHz = tone;
    pending.wpm = wpm;
    pending.snrDb = snrDb;
}

void MultiDecoderController::onSignal(int signalId, float, int present, double, void* user) {
    if (present)
        return;
    auto* self = static_cast<MultiDecoderController*>(user);
    // A copy, since feedWord() empties the stored word and the entry is erased below. A signal
    // that sent no characters gets an empty entry here, which goes the same way.
    const Pending pending = self->words[signalId];
    // The last word must reach the spot finder before it is told that the signal has gone.
    self->feedWord(signalId, pending.toneHz, pending.wpm, pending.snrDb);
    self->words.erase(signalId);
    dahdit_spots_signal_gone(self->spots, signalId);
}

void MultiDecoderController::onSpot(const char* call, float freqKhz, float snrDb, float wpm, int64_t timeS,
                                    int cq, void* user) {
    auto* self = static_cast<MultiDecoderController*>(user);
    // The text is copied now because the queued call runs after this callback has returned.
    const QString text = QString::fromLatin1(call);
    const bool calledCq = cq != 0;
    QMetaObject::invokeMethod(
        self,
        [self, text, freqKhz, snrDb, wpm, timeS, calledCq] {
            emit self->spotFound(text, double(freqKhz), snrDb, wpm, qint64(timeS), calledCq);
        },
        Qt::QueuedConnection);
}
