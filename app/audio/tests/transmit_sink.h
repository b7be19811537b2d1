#ifndef TARVIK_TRANSMIT_SINK_H
#define TARVIK_TRANSMIT_SINK_H

// A null sink at the transmit rate in the test's private PulseAudio server,
// made the default output, and a recorder on its monitor. At the same rate
// nothing is resampled, so the monitor carries the very samples played.
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <QTest>

#include <cstring>
#include <utility>
#include <vector>

class TransmitSink {
public:
    static constexpr const char* NAME = "tx_null";

    // Loads the sink, shown as `description`, and makes it the default
    // unless told not to; false when the server refuses.
    bool load(const QString& name = NAME, const QString& description = QStringLiteral("TransmitNull"),
              bool makeDefault = true) {
        QProcess pactl;
        pactl.start(QStringLiteral("pactl"),
                    {"load-module", "module-null-sink", QStringLiteral("sink_name=%1").arg(name),
                     QStringLiteral("sink_properties=device.description=%1").arg(description), "rate=44100",
                     "channels=1", "format=s16le"});
        if (!pactl.waitForFinished() || pactl.exitCode() != 0)
            return false;
        module = QString::fromLatin1(pactl.readAllStandardOutput()).trimmed();
        return !makeDefault || QProcess::execute(QStringLiteral("pactl"), {"set-default-sink", name}) == 0;
    }
    // Takes the sink away under whoever plays into it, as a vanishing device does.
    bool unload() {
        return !module.isEmpty() && QProcess::execute(QStringLiteral("pactl"), {"unload-module", module}) == 0;
    }

private:
    QString module;
};

// Records the sink's monitor as floats, from before the test plays until stop.
class MonitorRecorder {
public:
    MonitorRecorder() {
        QObject::connect(&parec, &QProcess::readyReadStandardOutput, [this] {
            bytes += parec.readAllStandardOutput();
            if (clock)
                arrivals.push_back({clock->nsecsElapsed(), sampleCount()});
        });
    }
    // Notes on `timing` when each piece of the recording arrives.
    void timeWith(const QElapsedTimer* timing) { clock = timing; }
    // When sample `index` of the recording was played, on the clock given to
    // timeWith, as its arrival less the samples that followed it in its piece:
    // late by the recorder's own latency at most. -1 when not yet arrived.
    qint64 playedAtNs(size_t index) const {
        for (const auto& [ns, total] : arrivals)
            if (total > index)
                return ns - qint64(double(total - index) * 1e9 / 44100.0);
        return -1;
    }
    ~MonitorRecorder() { stop(); }

    // Starts recording and waits until the sink delivers (an idle null sink
    // first renders in large blocks).
    bool start(const QString& sink = TransmitSink::NAME) {
        parec.start(QStringLiteral("parec"),
                    {"--latency-msec=10", "-d", QStringLiteral("%1.monitor").arg(sink), "--raw",
                     "--format=float32le", "--rate=44100", "--channels=1"});
        if (!parec.waitForStarted())
            return false;
        return QTest::qWaitFor([this] { return bytes.size() >= 44100 * 4 / 5; }, 5000);
    }
    // Ends the recorder (only the process started here) and returns what
    // arrived since start.
    std::vector<float> stop() {
        if (parec.state() != QProcess::NotRunning) {
            parec.terminate();
            parec.waitForFinished();
            bytes += parec.readAllStandardOutput();
        }
        std::vector<float> samples(size_t(bytes.size()) / sizeof(float));
        std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));
        return samples;
    }
    size_t sampleCount() const { return size_t(bytes.size()) / sizeof(float); }

private:
    QProcess parec;
    QByteArray bytes;
    const QElapsedTimer* clock = nullptr;
    std::vector<std::pair<qint64, size_t>> arrivals;  // (ns, samples so far)
};

#endif
