#ifndef TARVIK_WAV_RECORDER_H
#define TARVIK_WAV_RECORDER_H

#include <QObject>
#include <QString>

class QDateTime;
class QFile;

// Records received audio as 16-bit mono PCM WAV at 8000 Hz, resampling each
// capture block by linear interpolation. The two size fields of the header
// are rewritten every few seconds of audio and when the recording is
// finished (also when the recorder dies with a recording still open), so a
// file on disk is always a valid WAV: after a crash or power cut it plays up
// to the last rewrite, after a failed write (a full disk) up to what reached
// the disk. A file that reaches the 4 GiB a WAV can hold is closed and the
// recording goes on in the next free "-2", "-3", ... name.
class WavRecorder : public QObject {
    Q_OBJECT
public:
    static constexpr int RATE_HZ = 8000;
    // Samples one WAV can hold: its size fields count bytes in 32 bits.
    static constexpr qint64 MAX_FILE_SAMPLES = (qint64(0xFFFFFFFF) - 36) / 2;
    // The header's sizes are rewritten after this much audio.
    static constexpr qint64 HEADER_UPDATE_SAMPLES = 2 * RATE_HZ;
    // Lowest capture rate recorded. No sound card runs slower; below it a
    // block would be stretched into a flood of interpolated samples.
    static constexpr float MIN_RATE_HZ = 1000.0f;

    // Whether blocks taken at this rate can be recorded: finite and at least
    // MIN_RATE_HZ.
    static bool rateSupported(float sampleRateHz);

    // samplesPerFile: where a recording goes on in a new file. Tests make it
    // small, as 4 GiB files do not fit on test machines.
    explicit WavRecorder(QObject* parent, qint64 samplesPerFile = MAX_FILE_SAMPLES);
    ~WavRecorder() override;

    // "yyyyMMdd-HHmmss-<tone>Hz.wav", the tone truncated to whole Hz.
    static QString makeFileName(const QDateTime& when, float toneHz);

    // Creates the file and writes the header. An existing file is never
    // overwritten: a "-2", "-3", ... suffix is added instead. Returns false
    // when no file could be created or its header not written.
    bool start(const QString& wantedName);
    // Appends one capture block taken at sampleRateHz; ignored when idle,
    // and dropped for a rate rateSupported() refuses. After a failed write
    // the recording takes no more.
    void write(const float* samples, int count, float sampleRateHz);
    // Writes the size fields and closes the file. Returns false when any
    // write of this recording failed: the recording was cut short, and the
    // file holds what reached the disk, with sizes that match it.
    bool finish();

    // Between a successful start and finish, also after a write failed.
    bool isRecording() const { return recording; }
    // The file being written, or the last one once finished.
    QString fileName() const { return name; }
    // Samples written in all files of this recording.
    qint64 sampleCount() const { return totalSamples; }
    float durationSeconds() const { return float(double(totalSamples) / RATE_HZ); }

signals:
    // Emitted once, on the first write that failed.
    void cutShort();
    // The previous file was full; the recording goes on in fileName.
    void continuedIn(const QString& fileName);

private:
    bool openFirstFree(int firstSuffix);
    bool continueInNextFile();
    bool appendSamples(const char* bytes, qint64 sampleCount);
    bool writeHeader();
    bool patchSizes();
    void closeFile();

    const qint64 samplesPerFile;
    QFile* file = nullptr;  // child of this recorder while a recording is open
    QString wantedName;     // the name asked for; suffixes are added to it
    QString name;
    int suffix = 1;         // of the current file; 1 is the name as asked for
    qint64 totalSamples = 0;
    qint64 fileSamples = 0;     // in the current file
    qint64 dataBytes = 0;       // of the current file that reached the disk
    qint64 patchedSamples = 0;  // fileSamples when the sizes were last written
    // In input samples, carried from block to block. Double, and each output
    // position computed from the block's start rather than summed step by
    // step, so no rounding builds up whatever the rate.
    double readPos = 0.0;
    bool recording = false;
    bool writeFailed = false;
};

#endif
