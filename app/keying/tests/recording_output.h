#ifndef TARVIK_RECORDING_OUTPUT_H
#define TARVIK_RECORDING_OUTPUT_H

// A keying output that records what reaches the line, for tests of whoever
// drives one. Its log outlives it, so a test can look after the owner has
// deleted it.
#include "keying_output.h"

#include <QElapsedTimer>

#include <vector>

struct OutputLog {
    bool open = false;
    bool destroyed = false;
    int closes = 0;
    std::vector<bool> keys;           // every setKey while open
    std::vector<qint64> keyTimesNs;   // when each arrived, on clock
    QElapsedTimer clock;

    OutputLog() { clock.start(); }
    // The line is up unless the last thing written keyed it down.
    bool lineDown() const { return !keys.empty() && keys.back(); }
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
        log.keys.push_back(down);
        log.keyTimesNs.push_back(log.clock.nsecsElapsed());
    }
    bool isOpen() const override { return log.open; }

private:
    OutputLog& log;
    bool opens;
};

#endif
