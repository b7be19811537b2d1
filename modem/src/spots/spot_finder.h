// Spots from the words of every signal: a callsign heard where a station
// names itself (CQ ... call, CQ TEST call, TEST call, DE call, or the call
// given twice running), all of it on that signal's own frequency, and
// spotted once confirmed by a second such copy there. At most once per
// frequency in ten minutes; "CQ" only for a station that called CQ or TEST.
#pragma once

#include <ctime>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace dahdit_internal {

struct Spot {
    std::string call;
    float freq_khz = 0.0f;
    float snr_db = 0.0f;
    float wpm = 0.0f;
    std::time_t time = 0;
    bool cq = false;  // the station called CQ or TEST
};

class SpotFinder {
public:
    explicit SpotFinder(std::function<void(const Spot&)> on_spot);

    // A word signal sent, heard at freq_khz; now: the time it was heard.
    void word(int signal, const std::string& word, float freq_khz, float snr_db, float wpm, std::time_t now);
    // The signal is gone: its words give no context to a later signal.
    void signal_gone(int signal);

private:
    struct Heard {
        std::string call;
        float freq_khz;
        int count;
        std::time_t last;
        bool cq;
    };
    struct Word {
        std::string text;
        float freq_khz;
        bool counted;  // as a copy of a call naming its station
    };

    void identified(Spot spot, bool cq, int copies);
    Heard& heard(const std::string& call, float freq_khz, std::time_t now);
    void emit(const Spot& spot);
    void forget_old(std::time_t now);

    std::function<void(const Spot&)> on_spot_;
    std::map<int, std::deque<Word>> signals_;  // the last few words of each, newest last
    std::vector<Heard> heard_;
    std::vector<Spot> spotted_;  // for the ten-minute rule
};

}  // namespace dahdit_internal
