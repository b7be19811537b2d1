#ifndef TARVIK_RECORDING_OUTPUT_H
#define TARVIK_RECORDING_OUTPUT_H

// A keying output that records what reaches the line, for tests of whoever
// drives one: it stands in for a serial port's modem-control lines, which a
// test machine does not have. Its log outlives it, so a test can look after
// the owner has deleted it.
//
// The keyer writes the line from a thread of its own: read keys and
// keyTimesNs once it has stopped (finished or aborted); lineDown may be
// asked at any time.
#include "keying_output.h"

#include <QElapsedTimer>

#include <mutex>
#include <vector>

struct OutputLog {
    bool open = false;
    bool destroyed = false;
    int closes = 0;
    std::vector<bool> keys;           // every setKey while open
    std::vector<qint64> keyTimesNs;   // when each arrived, on clock (monotonic)
    QElapsedTimer clock;

    OutputLog() { clock.start(); }
    // Starts afresh; the lock stays the log's own.
    OutputLog& operator=(const OutputLog& other) {
        std::lock_guard<std::mutex> hold(lock);
        open = other.open;
        destroyed = other.destroyed;
        closes = other.closes;
        keys = other.keys;
        keyTimesNs = other.keyTimesNs;
        clock = other.clock;
        return *this;
    }
    // The line is up unless the last thing written keyed it down.
    bool lineDown() const {
        std::lock_guard<std::mutex> hold(lock);
        return !keys.empty() && keys.back();
    }
    size_t keyCount() const {
        std::lock_guard<std::mutex> hold(lock);
        return keys.size();
    }
    void add(bool down) {
        std::lock_guard<std::mutex> hold(lock);
        keys.push_back(down);
        keyTimesNs.push_back(clock.nsecsElapsed());
    }

    mutable std::mutex lock;
};

class RecordingOutput : public KeyingOutput {
public:
    explicit RecordingOutput(OutputLog& log, bool opens = true) : log(log), opens(opens) {}
    ~RecordingOutput() override {
        close();
        log.destroyed = true;
    }
    bool open(QString* error) override {
        if (!opens) {
            if (error)
                *error = QStringLiteral("refused by the test");
            return false;
        }
        log.open = true;
        return true;
    }
    void close() override {
        if (!log.open)
            return;
        setKey(false);
        log.open = false;
        ++log.closes;
    }
    void setKey(bool down) override {
        if (!log.open)
            return;
        log.add(down);
    }
    bool isOpen() const override { return log.open; }

private:
    OutputLog& log;
    bool opens;
};

#endif
