// Standard output of the multi-signal mode: plain text as one line per
// signal and stretch of text, labelled with the signal's tone, or one JSON
// line per character, signal event and spot.
#pragma once

#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <string>

class SignalTextOutput {
public:
    // Told every finished word of every signal, in both modes.
    using WordSink = std::function<void(int id, float tone_hz, const std::string& word, float wpm, float snr_db)>;

    SignalTextOutput(std::FILE* out, bool json, WordSink on_word = {});

    // A character of signal id; ' ' ends a word, which is then written.
    void write_char(int id, float tone_hz, char ch, float confidence, float wpm, float snr_db);
    // The signal appeared (present) or is gone; a gone signal's last word is written.
    void signal_event(int id, float tone_hz, bool present, double time_s);
    // A spot line, on a line of its own; JSON adds its time (seconds since
    // the epoch, UTC).
    void write_spot(const std::string& line, std::time_t time);
    // Writes every word still held and ends the open line.
    void finish();

private:
    void word_done(int id, float tone_hz, const std::string& word, float wpm, float snr_db);
    void write_word(int id, float tone_hz, const std::string& word);
    void end_line();

    std::FILE* out_;
    bool json_;
    WordSink on_word_;
    struct Pending {
        float tone_hz = 0.0f;
        float wpm = 0.0f;
        float snr_db = 0.0f;
        std::string word;
    };
    std::map<int, Pending> words_;  // word being received, per signal
    int line_signal_ = 0;           // signal whose line is open; 0 = none
};
