#ifndef TARVIK_DECODER_CONTROLLER_H
#define TARVIK_DECODER_CONTROLLER_H

#include <QObject>
#include <QString>

#include <atomic>

#include "dahdit.h"

// The desktop's only user of the library's receive half. Owns one decoder at
// a time, rebuilds it on demand and turns the library's callbacks into
// signals that always travel through the event loop, so no widget is ever
// touched from inside dahdit_push.
class DecoderController : public QObject {
    Q_OBJECT
public:
    explicit DecoderController(QObject* parent);
    ~DecoderController() override;

    // The library record configure() builds; pure so the rows that decide
    // the decoder's behaviour can be checked without a decoder.
    // A tone of 0 with afc on makes the decoder search toneMinHz..toneMaxHz.
    static dahdit_config_t makeConfig(bool afc, float sampleRate, float toneFreqHz, float wpmHint,
                                      float wpmMax, float squelch, float cancellerMs,
                                      float toneMinHz = 300.0f, float toneMaxHz = 1200.0f);

    // Replaces the current decoder; a failed creation leaves none, and
    // pushed samples are then dropped until the next configure.
    void configure(bool afc, float sampleRate, float toneFreqHz, float wpmHint, float wpmMax,
                   float squelch, float cancellerMs, float toneMinHz = 300.0f,
                   float toneMaxHz = 1200.0f);
    // Options beyond the rows above, applied by every later configure; both
    // off keeps the decoder exactly as those rows build it.
    void setReceiveOptions(bool fadingEnvelope, bool matchedBandwidth);
    // Soft decisions for the decoders configure() builds from now on (default off).
    void setSoftDecoding(bool on) { softDecoding = on; }
    void pushSamples(const float* samples, int count);
    void setFrequency(float hz);
    // Forgets the learned speed: the decoder starts its speed search again,
    // over the given range (a hint of 0 for none), at the tone it is on.
    void rescanWpm(float wpmHint, float wpmMax);
    void setSquelch(float level);
    void shutdown();

    bool hasDecoder() const { return decoder != nullptr; }
    // The record the current (or last attempted) decoder was built from.
    const dahdit_config_t& config() const { return builtConfig; }

    // Last published status; kept across rebuilds until the new decoder
    // publishes its own.
    float frequencyHz() const { return freqHz.load(); }
    float wordsPerMinute() const { return wpm.load(); }
    float snr() const { return snrDb.load(); }

signals:
    void characterDecoded(char c, float confidence);
    void elementDecoded(bool isMark, float durationMs, float confidence);
    void statusUpdate(float freqHz, float wpm, float snrDb);
    void wordPreview(QString text);
    // Soft decisions only: the key-down text given at once. The receiver
    // keeps the pending provisional text: withdraw `withdrawn` characters
    // from its start, then append `text`. The provisional characters of a
    // stretch are withdrawn right before characterDecoded gives its final
    // text; whatever a rebuilt or shut-down decoder still had pending is
    // withdrawn then.
    void provisionalText(int withdrawn, QString text);

private:
    static void onChar(char ch, float confidence, void* user);
    static void onElement(int isMark, float durationMs, float confidence, void* user);
    static void onStatus(float freqHzValue, float wpmValue, float snrDbValue, void* user);
    static void onPreview(const char* word, int length, void* user);
    static void onProvisional(int withdrawn, const char* text, int length, void* user);

    dahdit* decoder = nullptr;
    bool softDecoding = false;
    int provisionalPending = 0;  // provisional characters the current decoder has given, not withdrawn
    std::atomic<float> freqHz{800.0f};
    std::atomic<float> wpm{20.0f};
    std::atomic<float> snrDb{0.0f};
    dahdit_config_t builtConfig;
    bool fadingEnvelope = false;
    bool matchedBandwidth = false;

    friend class DecoderControllerProbe;
};

#endif
