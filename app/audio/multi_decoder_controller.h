#ifndef TARVIK_MULTI_DECODER_CONTROLLER_H
#define TARVIK_MULTI_DECODER_CONTROLLER_H

#include <QObject>
#include <QString>

#include <map>
#include <string>

#include "dahdit.h"

// The window's skimmer: the library's multi-signal decoder on the capture
// audio, its words fed to the library's spot finder (the one dahrx uses),
// each spot leaving as a queued signal. Runs only between start() and stop(),
// so a closed band map costs nothing.
class MultiDecoderController : public QObject {
    Q_OBJECT
public:
    explicit MultiDecoderController(QObject* parent);
    ~MultiDecoderController() override;

    // Builds the decoder for audio at sampleRate, following tones from
    // toneMinHz up to toneMaxHz (clamped below half the rate); a failed
    // creation leaves it stopped.
    void start(float sampleRate, float toneMinHz = 200.0f, float toneMaxHz = 3000.0f);
    void stop();
    bool isRunning() const { return multi != nullptr; }
    // Signals followed now; 0 when stopped.
    int signalCount() const { return dahdit_multi_signal_count(multi); }
    float toneMinHz() const { return minHz; }
    float toneMaxHz() const { return maxHz; }

    // dialKhz: where a tone of 0 Hz would be; upper: tones rise with the
    // signal's frequency (upper sideband and CW), else they fall.
    void setDial(double dialKhz, bool upper);
    double frequencyKhz(float toneHz) const;
    float toneHz(double freqKhz) const;

    void pushSamples(const float* samples, int count);

signals:
    // timeS: seconds since 1970, UTC; cq: the station called CQ or TEST.
    void spotFound(QString call, double freqKhz, float snrDb, float wpm, qint64 timeS, bool cq);

private:
    static void onChar(int signalId, float toneHz, char ch, float confidence, float wpm, float snrDb,
                       void* user);
    static void onSignal(int signalId, float toneHz, int present, double timeS, void* user);
    static void onSpot(const char* call, float freqKhz, float snrDb, float wpm, int64_t timeS, int cq,
                       void* user);
    void feedWord(int signalId, float toneHz, float wpm, float snrDb);

    struct Pending {
        std::string word;
        float toneHz = 0.0f;
        float wpm = 0.0f;
        float snrDb = 0.0f;
    };

    dahdit_multi* multi = nullptr;
    dahdit_spots* spots = nullptr;
    std::map<int, Pending> words;  // the word each signal is sending
    double dialKhz = 0.0;
    bool upperSideband = true;
    float minHz = 0.0f;
    float maxHz = 0.0f;
};

#endif
