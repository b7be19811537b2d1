#ifndef TARVIK_WAV_RECORDER_H
#define TARVIK_WAV_RECORDER_H

#include <QObject>
#include <QString>

class QDateTime;
class QFile;

// Records received audio as 16-bit mono PCM WAV at 8000 Hz, resampling each
// capture block by linear interpolation. The two size fields of the header
// are written when the recording is finished, also when the recorder dies
// with a recording still open, so a file on disk is always a valid WAV.
class WavRecorder : public QObject {
    Q_OBJECT
public:
    static constexpr int RATE_HZ = 8000;

    explicit WavRecorder(QObject* parent);
    ~WavRecorder() override;

    // "yyyyMMdd-HHmmss-<tone>Hz.wav", the tone truncated to whole Hz.
    static QString makeFileName(const QDateTime& when, float toneHz);

    // Creates the file and writes the header. An existing file is never
    // overwritten: a "-2", "-3", ... suffix is added instead. Returns false
    // when no file could be created.
    bool start(const QString& wantedName);
    // Appends one capture block taken at sampleRateHz; ignored when idle.
    void write(const float* samples, int count, float sampleRateHz);
    // Writes the size fields and closes the file. Returns false when any
    // write of this recording failed, so the file must not be called saved.
    bool finish();

    bool isRecording() const;
    QString fileName() const { return name; }
    int sampleCount() const { return samplesWritten; }
    float durationSeconds() const { return float(samplesWritten) / float(RATE_HZ); }

private:
    bool writeHeader();
    bool patchSizes();

    QFile* file = nullptr;  // child of this recorder while a recording is open
    QString name;
    int samplesWritten = 0;
    float readPos = 0.0f;  // in input samples, carried from block to block
    bool writeFailed = false;
};

#endif
