// Decoded characters on standard output: plain text, or one JSON line per
// character.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

class TextOutput {
public:
    // Gives the label for a plain-text line starting at a stream position in
    // seconds; empty means plain text carries no labels.
    using LineLabel = std::function<std::string(double stream_s)>;

    // A character this long after the previous one starts a new labelled line.
    static constexpr double kPauseNewLineS = 3.0;

    TextOutput(std::FILE* out, bool json, LineLabel label);

    // freq_hz and wpm: the decoder's status at the moment of the character.
    void write_char(char ch, float confidence, float freq_hz, float wpm, double stream_s);

    // Plain mode: ends an unfinished line with a line feed.
    void finish();

private:
    void write_plain(char ch, double stream_s);

    std::FILE* out_;
    bool json_;
    LineLabel label_;
    bool need_newline_ = false;  // last plain character was neither space nor line feed
    bool at_line_start_ = true;
    double last_char_s_ = 0.0;
};
