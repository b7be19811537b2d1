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

    // A key-up at least this long starts a new labelled line. Measured on
    // the signal, not between characters: a long word is released in one go
    // seconds after the previous one.
    static constexpr double kPauseNewLineS = 3.0;

    TextOutput(std::FILE* out, bool json, LineLabel label);

    // freq_hz and wpm: the decoder's status at the moment of the character.
    void write_char(char ch, float confidence, float freq_hz, float wpm, double stream_s);

    // JSON mode: a provisional change from the decoder, as records of their
    // own; the characters are numbered from 0 over the run.
    void write_provisional(int withdrawn, const char* text, int length);

    // A key-up the decoder measured, in seconds; a long one makes the next
    // character start a new line.
    void note_space(double duration_s);

    // Plain mode: ends an unfinished line with a line feed, also one that
    // ends in a word space (soft decisions close the text with one), so the
    // output is whole lines. JSON mode:
    // withdraws the provisional characters still pending.
    void finish();

private:
    void write_plain(char ch, double stream_s);

    std::FILE* out_;
    bool json_;
    LineLabel label_;
    bool need_newline_ = false;  // plain text written since the last line feed
    bool at_line_start_ = true;
    bool pause_seen_ = false;  // a long key-up since the last character
    long provisional_given_ = 0;      // provisional characters written so far
    long provisional_withdrawn_ = 0;  // of those, withdrawn
};
