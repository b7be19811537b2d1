// Spots from the words of every signal: a callsign heard where a station
// names itself (CQ ... call, CQ TEST call, TEST call, DE call, or the call
// given twice running), at most once per frequency in ten minutes, and not
// when it is a one-off beside a near-identical call heard more often there.
#pragma once

#include <ctime>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

struct Spot {
    std::string call;
    float freq_khz = 0.0f;
    float snr_db = 0.0f;
    float wpm = 0.0f;
    std::time_t time = 0;
};

// The DX-cluster line logging programs parse, with the usual columns:
// "DX de <own>-#: <kHz> <call> CW <snr> dB <wpm> WPM CQ <hhmm>Z" in UTC.
std::string spot_line(const std::string& own_call, const Spot& spot);

class SpotFinder {
public:
    explicit SpotFinder(std::function<void(const Spot&)> on_spot);

    // A word signal sent, heard at freq_khz; now: wall-clock time.
    void word(int signal, const std::string& word, float freq_khz, float snr_db, float wpm, std::time_t now);
    // The signal is gone: its calls heard only once are decided now.
    void signal_gone(int signal, std::time_t now);
    // Every signal is gone.
    void finish(std::time_t now);

private:
    struct Heard {
        std::string call;
        float freq_khz;
        int count;
        std::time_t last;
    };
    struct Pending {
        Spot spot;
        int signal;
    };
    struct SignalWords {
        std::deque<std::string> recent;  // the last few words, newest last
    };

    void identified(int signal, const Spot& spot);
    Heard& heard(const std::string& call, float freq_khz, std::time_t now);
    bool busted(const Heard& candidate) const;
    void emit(const Spot& spot);
    void forget_old(std::time_t now);

    std::function<void(const Spot&)> on_spot_;
    std::map<int, SignalWords> signals_;
    std::vector<Heard> heard_;
    std::vector<Pending> pending_;  // heard once so far, waiting for the signal to end
    std::vector<Spot> spotted_;     // for the ten-minute rule
};
