#include "decoder_controller.h"

#include <QMetaObject>

DecoderController::DecoderController(QObject* parent)
    : QObject(parent), builtConfig(dahdit_default_config()) {}

DecoderController::~DecoderController() { shutdown(); }

dahdit_config_t DecoderController::makeConfig(bool afc, float sampleRate, float toneFreqHz,
                                              float wpmHint, float wpmMax, float squelch,
                                              float cancellerMs, float toneMinHz,
                                              float toneMaxHz) {
    dahdit_config_t config = dahdit_default_config();
    config.sample_rate = sampleRate;
    config.tone_freq = toneFreqHz;
    config.tone_freq_min = toneMinHz;
    config.tone_freq_max = toneMaxHz;
    // The library's automatic speed lock stays off: on off-air signals it
    // locks on a wrong speed often enough to cost several points of copy,
    // and the command-line decoder does without it too. rescanWpm() does
    // its job by rebuilding instead.
    config.wpm_hint = wpmHint;
    config.wpm_autolock = 0.0f;
    config.wpm_max = wpmMax;
    config.squelch = squelch;
    config.afc = afc ? 1 : 0;
    config.canceller_ms = cancellerMs;
    return config;
}

void DecoderController::configure(bool afc, float sampleRate, float toneFreqHz, float wpmHint,
                                  float wpmMax, float squelch, float cancellerMs, float toneMinHz,
                                  float toneMaxHz) {
    shutdown();
    builtConfig = makeConfig(afc, sampleRate, toneFreqHz, wpmHint, wpmMax, squelch, cancellerMs,
                             toneMinHz, toneMaxHz);
    builtConfig.fading_envelope = fadingEnvelope ? 1 : 0;
    builtConfig.matched_bandwidth = matchedBandwidth ? 1 : 0;
    builtConfig.soft_decoding = softDecoding ? 1 : 0;
    decoder = dahdit_create(&builtConfig);
    if (!decoder)
        return;
    dahdit_set_char_cb(decoder, &DecoderController::onChar, this);
    dahdit_set_element_cb(decoder, &DecoderController::onElement, this);
    dahdit_set_status_cb(decoder, &DecoderController::onStatus, this);
    dahdit_set_preview_cb(decoder, &DecoderController::onPreview, this);
    dahdit_set_provisional_cb(decoder, &DecoderController::onProvisional, this);
}

void DecoderController::setReceiveOptions(bool fadingEnvelopeOn, bool matchedBandwidthOn) {
    fadingEnvelope = fadingEnvelopeOn;
    matchedBandwidth = matchedBandwidthOn;
}

void DecoderController::pushSamples(const float* samples, int count) {
    if (decoder)
        dahdit_push(decoder, samples, count);
}

void DecoderController::setFrequency(float hz) {
    builtConfig.tone_freq = hz;  // so that a rescan keeps listening there
    if (decoder)
        dahdit_set_freq(decoder, hz);
}

// A fresh decoder from the same record forgets the learned speed (and the
// rest of what it learned), as a speed search from scratch must.
void DecoderController::rescanWpm(float wpmHint, float wpmMax) {
    if (!decoder)
        return;
    const dahdit_config_t config = builtConfig;
    configure(config.afc != 0, config.sample_rate, config.tone_freq, wpmHint, wpmMax, config.squelch,
              config.canceller_ms, config.tone_freq_min, config.tone_freq_max);
}

void DecoderController::setSquelch(float level) {
    builtConfig.squelch = level;
    if (decoder)
        dahdit_set_squelch(decoder, level);
}

void DecoderController::shutdown() {
    dahdit_destroy(decoder);
    decoder = nullptr;
    // The library drops what a destroyed decoder had pending; the receivers
    // still show it.
    if (provisionalPending > 0)
        onProvisional(provisionalPending, nullptr, 0, this);
}

// The trampolines run inside dahdit_push; each only posts its signal so the
// receivers run later from the event loop, in callback order.
void DecoderController::onChar(char ch, float confidence, void* user) {
    auto* self = static_cast<DecoderController*>(user);
    QMetaObject::invokeMethod(
        self, [self, ch, confidence] { emit self->characterDecoded(ch, confidence); },
        Qt::QueuedConnection);
}

void DecoderController::onElement(int isMark, float durationMs, float confidence, void* user) {
    auto* self = static_cast<DecoderController*>(user);
    const bool mark = isMark != 0;
    QMetaObject::invokeMethod(
        self, [self, mark, durationMs, confidence] {
            emit self->elementDecoded(mark, durationMs, confidence);
        },
        Qt::QueuedConnection);
}

void DecoderController::onStatus(float freqHzValue, float wpmValue, float snrDbValue, void* user) {
    auto* self = static_cast<DecoderController*>(user);
    self->freqHz.store(freqHzValue);
    self->wpm.store(wpmValue);
    self->snrDb.store(snrDbValue);
    QMetaObject::invokeMethod(
        self, [self, freqHzValue, wpmValue, snrDbValue] {
            emit self->statusUpdate(freqHzValue, wpmValue, snrDbValue);
        },
        Qt::QueuedConnection);
}

void DecoderController::onPreview(const char* word, int length, void* user) {
    auto* self = static_cast<DecoderController*>(user);
    const QString text = (word && length > 0) ? QString::fromLatin1(word, length) : QString();
    QMetaObject::invokeMethod(
        self, [self, text] { emit self->wordPreview(text); }, Qt::QueuedConnection);
}

void DecoderController::onProvisional(int withdrawn, const char* text, int length, void* user) {
    auto* self = static_cast<DecoderController*>(user);
    self->provisionalPending += length - withdrawn;
    const QString appended = (text && length > 0) ? QString::fromLatin1(text, length) : QString();
    QMetaObject::invokeMethod(
        self, [self, withdrawn, appended] { emit self->provisionalText(withdrawn, appended); },
        Qt::QueuedConnection);
}
