// Capture sample conversion and the WAV recorder, on real files.
#include "sample_convert.h"
#include "small_filesystem.h"
#include "wav_recorder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace {
// The overloads give the samples' memory as raw bytes in the host's byte order, as a capture
// device would. QByteArray copies them, so the temporary vectors in the data rows may go away
// afterwards.
QByteArray bytesOf(const std::vector<int16_t>& v) {
    return QByteArray(reinterpret_cast<const char*>(v.data()), qsizetype(v.size() * 2));
}
QByteArray bytesOf(const std::vector<int32_t>& v) {
    return QByteArray(reinterpret_cast<const char*>(v.data()), qsizetype(v.size() * 4));
}
QByteArray bytesOf(const std::vector<float>& v) {
    return QByteArray(reinterpret_cast<const char*>(v.data()), qsizetype(v.size() * 4));
}

// The zeros double as the failure result: a file that cannot be opened gives all zeros, and one
// with an unexpected header gives just its size.
struct Wav {
    uint32_t riffSize = 0, dataSize = 0, rate = 0;
    uint16_t format = 0, channels = 0, bits = 0;
    qint64 fileSize = 0;
    std::vector<int16_t> samples;
};

// Accepts one fixed layout, a 44-byte header with the data chunk starting at byte 36. A recorder
// that wrote a further chunk before the data would fail here although other players might accept
// the file.
Wav readWav(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray all = f.readAll();
    Wav w;
    w.fileSize = all.size();
    if (all.size() < 44 || !all.startsWith("RIFF") || all.mid(8, 8) != "WAVEfmt " ||
        all.mid(36, 4) != "data")
        return w;
    const char* p = all.constData();
    w.riffSize = qFromLittleEndian<uint32_t>(p + 4);
    w.format = qFromLittleEndian<uint16_t>(p + 20);
    w.channels = qFromLittleEndian<uint16_t>(p + 22);
    w.rate = qFromLittleEndian<uint32_t>(p + 24);
    w.bits = qFromLittleEndian<uint16_t>(p + 34);
    w.dataSize = qFromLittleEndian<uint32_t>(p + 40);
    // Samples are read to the real end of the file and not to the header's data size. The two can
    // then be compared, which matters for a recording that is still open or was cut short. An odd
    // last byte is left out.
    for (qsizetype i = 44; i + 1 < all.size(); i += 2)
        w.samples.push_back(qFromLittleEndian<int16_t>(p + i));
    return w;
}

// A ramp makes every output sample name the input position it came from.
std::vector<float> ramp(int count) {
    // Steps of one millionth keep the longest ramp here, 576000 samples for three seconds at
    // 192000 Hz, at 0.576 and so clear of clipping. One step of the 16-bit output covers about 31
    // input positions, which is how finely a position can be told.
    std::vector<float> v(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        v[size_t(i)] = float(i) / 1000000.0f;
    return v;
}
}

class RecorderTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void firstChannel_data();
    void firstChannel();
    void resampledLength_data();
    void resampledLength();
    void takesEverySixthSampleAt48k();
    void fullScaleIsSymmetric();
    void headerSizesAtFinish();
    void openRecordingFinishedWhenDestroyed();
    void existingRecordingIsNotOverwritten();
    void unwritableFolderFailsToStart();
    void writeFailureIsNotReportedSaved();
    void fullDiskKeepsWhatReachedIt();
    void headerKeptCurrentWhileRecording();
    void fullFileContinuesInTheNextName();
    void unusableRateIsRefused_data();
    void unusableRateIsRefused();
    void fileNameCarriesTimeAndTone();

private:
    QString path(const QString& name) const { return dir->filePath(name); }
    std::unique_ptr<QTemporaryDir> dir;
};

// Qt Test calls init before each test function and each data row. Replacing the pointer deletes
// the previous folder with its files, so a fixed name such as len.wav is free again; otherwise the
// recorder would move on to a name with -2.
void RecorderTest::init() { dir = std::make_unique<QTemporaryDir>(); }

// The format travels as an int and is cast back in firstChannel. Integer samples are divided by
// the size of their negative limit: 16384 / 32768 is 0.5 and -32768 gives exactly -1, while 32767
// stays just below 1. Float samples pass unscaled, and the 9.0 in the right channel would stand
// out if it leaked through.
void RecorderTest::firstChannel_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("channels");
    QTest::addColumn<std::vector<float>>("expected");

    QTest::newRow("16-bit stereo, 10 bytes: 2 frames, last 2 bytes dropped")
        << bytesOf(std::vector<int16_t>{16384, 1, -32768, 2, 7}) << int(QAudioFormat::Int16) << 2
        << std::vector<float>{0.5f, -1.0f};
    QTest::newRow("16-bit mono") << bytesOf(std::vector<int16_t>{32767, -16384})
                                 << int(QAudioFormat::Int16) << 1
                                 << std::vector<float>{32767.0f / 32768.0f, -0.5f};
    QTest::newRow("32-bit mono") << bytesOf(std::vector<int32_t>{1073741824, INT32_MIN})
                                 << int(QAudioFormat::Int32) << 1 << std::vector<float>{0.5f, -1.0f};
    QTest::newRow("float stereo keeps the left channel")
        << bytesOf(std::vector<float>{0.25f, 9.0f, -0.75f, 9.0f}) << int(QAudioFormat::Float) << 2
        << std::vector<float>{0.25f, -0.75f};
    // Taken literally, 0 channels would make a frame 0 bytes long, and the number of frames could
    // not be worked out by division.
    QTest::newRow("channel count 0 counts as 1") << bytesOf(std::vector<int16_t>{8192})
                                                 << int(QAudioFormat::Int16) << 0
                                                 << std::vector<float>{0.25f};
    QTest::newRow("unsigned 8-bit is dropped") << QByteArray("\x80\xff", 2)
                                               << int(QAudioFormat::UInt8) << 1 << std::vector<float>{};
    QTest::newRow("unknown format is dropped") << QByteArray(8, '\0') << int(QAudioFormat::Unknown)
                                               << 1 << std::vector<float>{};
    QTest::newRow("less than one frame") << QByteArray(3, '\0') << int(QAudioFormat::Int16) << 2
                                         << std::vector<float>{};
}

void RecorderTest::firstChannel() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, format);
    QFETCH(int, channels);
    QFETCH(std::vector<float>, expected);
    const std::vector<float> got =
        firstChannelToFloat(bytes, QAudioFormat::SampleFormat(format), channels);
    // Vectors are compared with ==, so without the tolerance that QCOMPARE grants single floats.
    // That works because the expected values are fractions with a power of two below the line,
    // which a float holds exactly.
    QCOMPARE(got, expected);
}

// The rates cover a whole step (48000 / 8000 = 6), fractional ones (44100 gives 5.5125), no
// conversion at 8000, and more samples out than in at 1000, where the step is 0.125. Blocks of
// 1001 frames make the boundaries fall at changing places between output samples.
void RecorderTest::resampledLength_data() {
    QTest::addColumn<float>("rate");
    QTest::addColumn<int>("block");
    QTest::newRow("48000 Hz in 4096-frame blocks") << 48000.0f << 4096;
    QTest::newRow("44100 Hz in 4096-frame blocks") << 44100.0f << 4096;
    QTest::newRow("44100 Hz in odd 1001-frame blocks") << 44100.0f << 1001;
    QTest::newRow("8000 Hz passes through") << 8000.0f << 333;
    QTest::newRow("1000 Hz, the lowest, in 8192-frame blocks") << 1000.0f << 8192;
    QTest::newRow("11025 Hz in 4096-frame blocks") << 11025.0f << 4096;
    QTest::newRow("96000 Hz in 4096-frame blocks") << 96000.0f << 4096;
    QTest::newRow("192000 Hz in 8192-frame blocks") << 192000.0f << 8192;
}

// The carried read position keeps the output at 8000 samples per second
// across block boundaries, whatever the device rate and block size.
void RecorderTest::resampledLength() {
    QFETCH(float, rate);
    QFETCH(int, block);
    QObject parent;
    auto* recorder = new WavRecorder(&parent);
    QVERIFY(recorder->start(path("len.wav")));
    const int seconds = 3;
    const std::vector<float> input = ramp(int(rate) * seconds);
    for (size_t i = 0; i < input.size(); i += size_t(block))
        recorder->write(input.data() + i, int(std::min(size_t(block), input.size() - i)), rate);
    QVERIFY(recorder->finish());
    const Wav w = readWav(path("len.wav"));
    // Three seconds must give 24000 samples, whatever the rate. One sample of slack covers the end
    // of the input; a position reset at each block would drift much further.
    QVERIFY(std::abs(int(w.samples.size()) - 8000 * seconds) <= 1);
    // Output sample k interpolates input position k * rate / 8000.
    const double step = double(rate) / 8000.0;
    for (size_t k = 0; k < w.samples.size(); k += 997) {
        // Worked at 44100 Hz: k = 997 reads position 997 * 5.5125 = 5495.96, the ramp value there
        // is 0.00549596, and times 32767 that truncates to 180. A difference of 1 is allowed
        // because the recorder's rounding may differ from this calculation in double.
        const double want = std::trunc(k * step / 1000000.0 * 32767.0);
        QVERIFY2(std::abs(w.samples[k] - want) <= 1.0, qPrintable(QString::number(k)));
    }
}

void RecorderTest::takesEverySixthSampleAt48k() {
    QObject parent;
    auto* recorder = new WavRecorder(&parent);
    QVERIFY(recorder->start(path("six.wav")));
    std::vector<float> input(60);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = float(i) / 64.0f;
    // The input is split at 30, a multiple of 6, so output 5 must be the first sample of the
    // second block. A carried position that is off by one shows up there.
    recorder->write(input.data(), 30, 48000.0f);
    recorder->write(input.data() + 30, 30, 48000.0f);
    QVERIFY(recorder->finish());
    const Wav w = readWav(path("six.wav"));
    QCOMPARE(int(w.samples.size()), 10);
    for (int k = 0; k < 10; ++k)
        QCOMPARE(w.samples[size_t(k)], int16_t(float(6 * k) / 64.0f * 32767.0f));
}

void RecorderTest::fullScaleIsSymmetric() {
    QObject parent;
    auto* recorder = new WavRecorder(&parent);
    QVERIFY(recorder->start(path("clip.wav")));
    // Values are limited to +-1 and then scaled by 32767 both ways, so -1 gives -32767 and not
    // -32768. Without the limit 1.7 would not fit into 16 bits. 0.5 gives 16383.5, which is
    // truncated. At 8000 Hz each input sample becomes one output sample.
    const std::vector<float> input{1.0f, -1.0f, 1.7f, -3.0f, 0.5f};
    recorder->write(input.data(), int(input.size()), 8000.0f);
    QVERIFY(recorder->finish());
    const std::vector<int16_t> expected{32767, -32767, 32767, -32767, 16383};
    QCOMPARE(readWav(path("clip.wav")).samples, expected);
}

void RecorderTest::headerSizesAtFinish() {
    QObject parent;
    auto* recorder = new WavRecorder(&parent);
    QVERIFY(recorder->start(path("sizes.wav")));
    QVERIFY(recorder->isRecording());
    const std::vector<float> input(12345, 0.1f);
    recorder->write(input.data(), int(input.size()), 8000.0f);
    QCOMPARE(recorder->sampleCount(), 12345);
    QVERIFY(recorder->finish());
    QVERIFY(!recorder->isRecording());
    QCOMPARE(QString::number(double(recorder->durationSeconds()), 'f', 1), QStringLiteral("1.5"));
    const Wav w = readWav(path("sizes.wav"));
    // 12345 samples of 2 bytes make 24690 bytes of data. The RIFF size adds the 36 header bytes
    // that follow its own field, the file size all 44. The duration above is 12345 / 8000 = 1.54
    // seconds, still available after finish.
    QCOMPARE(w.riffSize, 24726u);
    QCOMPARE(w.dataSize, 24690u);
    QCOMPARE(w.fileSize, qint64(44 + 24690));
    QCOMPARE(w.format, uint16_t(1));
    QCOMPARE(w.channels, uint16_t(1));
    QCOMPARE(w.rate, 8000u);
    QCOMPARE(w.bits, uint16_t(16));
}

void RecorderTest::openRecordingFinishedWhenDestroyed() {
    {
        // The inner block ends the life of `parent` and with it the recorder, with no call to
        // finish. The file is read after that, so the destructor must have written the sizes.
        QObject parent;
        auto* recorder = new WavRecorder(&parent);
        QVERIFY(recorder->start(path("open.wav")));
        const std::vector<float> input(4000, 0.2f);
        recorder->write(input.data(), int(input.size()), 8000.0f);
    }
    const Wav w = readWav(path("open.wav"));
    QCOMPARE(w.dataSize, 8000u);
    QCOMPARE(w.riffSize, 36u + 8000u);
    QCOMPARE(w.fileSize, qint64(44 + 8000));
}

void RecorderTest::existingRecordingIsNotOverwritten() {
    QObject parent;
    auto* recorder = new WavRecorder(&parent);
    const QString name = path("20260420-163624-800Hz.wav");
    const std::vector<float> input(800, 0.3f);
    QVERIFY(recorder->start(name));
    recorder->write(input.data(), int(input.size()), 8000.0f);
    QVERIFY(recorder->finish());
    // A second recording started within the same second gets its own file.
    QVERIFY(recorder->start(name));
    // The number goes before the extension, and fileName() reports the name really used, not the
    // one asked for.
    QCOMPARE(recorder->fileName(), path("20260420-163624-800Hz-2.wav"));
    QVERIFY(recorder->finish());
    QCOMPARE(readWav(name).samples.size(), size_t(800));
    QCOMPARE(readWav(path("20260420-163624-800Hz-2.wav")).dataSize, 0u);
}

void RecorderTest::unwritableFolderFailsToStart() {
    QObject parent;
    auto* recorder = new WavRecorder(&parent);
    // start does not create missing folders. It returns false and leaves the recorder idle.
    QVERIFY(!recorder->start(path("no-such-folder/x.wav")));
    QVERIFY(!recorder->isRecording());
    const std::vector<float> input(100, 0.1f);
    recorder->write(input.data(), int(input.size()), 8000.0f);  // ignored while idle
    QCOMPARE(recorder->sampleCount(), 0);
}

// A full disk must not end in "Saved". A file size limit makes every write
// past 4 KiB fail the way a full disk does, also for root.
void RecorderTest::writeFailureIsNotReportedSaved() {
    QObject parent;
    auto* recorder = new WavRecorder(&parent);
    QVERIFY(recorder->start(path("full.wav")));
    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Passing the file size limit raises SIGXFSZ, which ends the process by default. With the
    // signal ignored, the write returns an error instead, and that is what the recorder has to
    // notice.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Just the soft limit is lowered, so the old value can be restored without privileges. The
    // recording was started before, so its creation is not affected; the 96000 bytes written below
    // go far past 4096.
    small.rlim_cur = 4096;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::vector<float> input(48000, 0.1f);
    recorder->write(input.data(), int(input.size()), 8000.0f);
    // The result is kept and checked after the limit and the handler are restored. A failing
    // QVERIFY returns at once and would leave the limit in force for the tests that follow.
    const bool finished = recorder->finish();
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    QVERIFY(!finished);
}

// The disk fills during a recording: the file keeps every sample that got
// onto it, with sizes that say so, and the recording reports itself cut short.
void RecorderTest::fullDiskKeepsWhatReachedIt() {
    QVERIFY(QDir().mkpath(path("small")));
    // The folder has to exist before it can serve as the mount point. `disk` is declared before
    // `parent`, so it is destroyed later, when the recorder has already closed its file on it.
    const testenv::SmallFilesystem disk(QFile::encodeName(path("small")).toStdString(), "64k");
    if (!disk.mounted()) {
        // Where mounting is not possible the test is skipped, but a CI run fails instead, so that
        // the check cannot drop out there unnoticed.
        if (qgetenv("CI") == "true")
            QFAIL(disk.error().c_str());
        QSKIP(disk.error().c_str());
    }
    QObject parent;
    auto* recorder = new WavRecorder(&parent);
    QSignalSpy cutShort(recorder, &WavRecorder::cutShort);
    QVERIFY(recorder->start(path("small/full.wav")));
    const std::vector<float> input = ramp(80000);  // 160 KB, more than the disk holds
    for (size_t i = 0; i < input.size(); i += 800)
        recorder->write(input.data() + i, 800, 8000.0f);
    // The loop goes on writing long after the disk is full, yet the signal must come once and not
    // for each lost block.
    QCOMPARE(cutShort.count(), 1);
    QVERIFY(!recorder->finish());
    const Wav w = readWav(path("small/full.wav"));
    QVERIFY2(w.dataSize > 40000u, qPrintable(QString::number(w.dataSize)));
    QCOMPARE(w.riffSize, 36u + w.dataSize);
    QCOMPARE(w.fileSize, qint64(44 + w.dataSize));
    // sampleCount must count what reached the disk, not what was passed to write. The samples are
    // compared with the ramp below to show that they are an unbroken run from the start.
    QCOMPARE(qint64(w.samples.size()), recorder->sampleCount());
    for (size_t k = 0; k < w.samples.size(); k += 499)
        QCOMPARE(w.samples[k], int16_t(input[k] * 32767.0f));
}

// A recording killed outright (SIGKILL, a power cut) never reaches finish:
// its header must already describe nearly all of it.
void RecorderTest::headerKeptCurrentWhileRecording() {
    QObject parent;
    auto* recorder = new WavRecorder(&parent);
    QVERIFY(recorder->start(path("live.wav")));
    const std::vector<float> block(800, 0.1f);
    for (int i = 0; i < 50; ++i)  // 5 s
        recorder->write(block.data(), int(block.size()), 8000.0f);
    const Wav w = readWav(path("live.wav"));  // as it is on disk now
    // The recorder is still open here. All 40000 samples must already be in the file, so none may
    // wait in a buffer; the header sizes may lag behind by HEADER_UPDATE_SAMPLES samples of 2
    // bytes, but must agree with each other.
    QCOMPARE(w.fileSize, qint64(44 + 2 * 40000));
    QVERIFY2(w.dataSize >= 2u * 40000u - 2u * WavRecorder::HEADER_UPDATE_SAMPLES,
             qPrintable(QString::number(w.dataSize)));
    QCOMPARE(w.riffSize, 36u + w.dataSize);
    QVERIFY(recorder->finish());
}

// A file that reaches its limit is closed as a valid WAV and the recording
// goes on in the next free name. Files here hold 1000 samples, not 4 GiB.
void RecorderTest::fullFileContinuesInTheNextName() {
    QObject parent;
    // The second argument is the number of samples a file may hold. Blocks of 300 do not divide
    // 1000: the fourth covers 900 to 1199, so 100 of its samples must go into the first file and
    // 200 into the next.
    auto* recorder = new WavRecorder(&parent, 1000);
    QSignalSpy continued(recorder, &WavRecorder::continuedIn);
    QVERIFY(recorder->start(path("long.wav")));
    const std::vector<float> input = ramp(2500);
    for (size_t i = 0; i < input.size(); i += 300)
        recorder->write(input.data() + i, int(std::min<size_t>(300, input.size() - i)), 8000.0f);
    QVERIFY(recorder->finish());
    // The count runs on across the files. Two signals for three files: the first file was named by
    // start and is not announced.
    QCOMPARE(recorder->sampleCount(), qint64(2500));
    QCOMPARE(continued.count(), 2);
    QCOMPARE(continued.at(1).at(0).toString(), path("long-3.wav"));
    QCOMPARE(recorder->fileName(), path("long-3.wav"));
    std::vector<int16_t> all;
    for (const auto& [name, samples] : {std::pair{"long.wav", 1000u}, std::pair{"long-2.wav", 1000u},
                                        std::pair{"long-3.wav", 500u}}) {
        const Wav w = readWav(path(QString::fromLatin1(name)));
        QCOMPARE(w.dataSize, 2u * samples);
        QCOMPARE(w.riffSize, 36u + w.dataSize);
        QCOMPARE(w.fileSize, qint64(44 + w.dataSize));
        all.insert(all.end(), w.samples.begin(), w.samples.end());
    }
    QCOMPARE(all.size(), input.size());
    // The files joined together must equal the input, so no sample is lost or repeated where one
    // file ends and the next begins.
    for (size_t k = 0; k < all.size(); ++k)
        QCOMPARE(all[k], int16_t(input[k] * 32767.0f));
}

void RecorderTest::unusableRateIsRefused_data() {
    QTest::addColumn<float>("rate");
    QTest::newRow("zero") << 0.0f;
    QTest::newRow("negative") << -48000.0f;
    QTest::newRow("below 1 Hz") << 0.001f;
    // Once 1 Hz in an 8192-sample block never returned and 2 Hz wrote 23 %
    // too few samples: the summed float position stopped moving.
    QTest::newRow("1 Hz") << 1.0f;
    QTest::newRow("2 Hz") << 2.0f;
    QTest::newRow("10 Hz") << 10.0f;
    // 999 together with the 1000 Hz row of resampledLength pins the lowest accepted rate from both
    // sides.
    QTest::newRow("just below the lowest") << 999.0f;
    // NaN makes every ordered comparison false, so a check of the form "rate below the minimum"
    // would let it through.
    QTest::newRow("NaN") << std::nanf("");
    QTest::newRow("infinite") << std::numeric_limits<float>::infinity();
}

// A rate that would make the resampler loop for ever (or poison its carried
// position) drops the block; the recording goes on with the next good one.
void RecorderTest::unusableRateIsRefused() {
    QFETCH(float, rate);
    QObject parent;
    auto* recorder = new WavRecorder(&parent);
    QVERIFY(recorder->start(path("rate.wav")));
    QVERIFY(!WavRecorder::rateSupported(rate));
    const std::vector<float> block(800, 0.1f);
    recorder->write(block.data(), int(block.size()), rate);
    QCOMPARE(recorder->sampleCount(), qint64(0));
    // All 800 samples of the good block must be counted. A position spoiled by the refused rate
    // would show here as a wrong count.
    recorder->write(block.data(), int(block.size()), 8000.0f);
    QCOMPARE(recorder->sampleCount(), qint64(800));
    QVERIFY(recorder->finish());
}

void RecorderTest::fileNameCarriesTimeAndTone() {
    const QDateTime when(QDate(2026, 4, 20), QTime(16, 36, 24));
    // The tone is cut to whole hertz, not rounded: 800.9 gives 800. With date and time in
    // fixed-width digits, largest unit first, sorting by name also sorts by time.
    QCOMPARE(WavRecorder::makeFileName(when, 800.9f), QStringLiteral("20260420-163624-800Hz.wav"));
    QCOMPARE(WavRecorder::makeFileName(when, 612.0f), QStringLiteral("20260420-163624-612Hz.wav"));
}

QTEST_GUILESS_MAIN(RecorderTest)
#include "recorder_test.moc"
