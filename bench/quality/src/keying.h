#pragma once
// Text to key-down/key-up timeline, in continuous time (seconds, double
// precision) so that element lengths are exact and independent of the sample
// rate the audio is later rendered at.
#include <string_view>
#include <vector>

#include "rng.h"

namespace quality {

struct KeyEvent {
    bool key_down;
    double duration_s;
};

using Timeline = std::vector<KeyEvent>;

struct KeyingStyle {
    double wpm = 20.0;            // overall speed, PARIS timing: a dot lasts 1.2 / wpm s
    double char_wpm = 0.0;        // Farnsworth character speed; ignored unless above wpm
    double dah_ratio = 3.0;       // dah length in dots
    double element_jitter = 0.0;  // standard deviation of each mark, as a fraction of it
    double gap_jitter = 0.0;      // standard deviation of each space, as a fraction of it
    double mark_stretch = 0.0;    // dits added to every mark and taken from every space, as rigs do
    double end_wpm = 0.0;         // speed at the last character, moving linearly from wpm; 0 = steady
};

// Keys a text of letters, digits, the punctuation morse_pattern knows and
// blanks (any run of blanks is one word gap). The timeline always ends with a
// word gap. Throws std::invalid_argument for a character that has no code, so
// the reference text can never differ from what was sent.
Timeline key_text(std::string_view text, const KeyingStyle& style, Rng& rng);

// Appends key-up time, merging it with a trailing space.
void append_silence(Timeline& timeline, double duration_s);

void append_timeline(Timeline& timeline, const Timeline& more);

double timeline_duration_s(const Timeline& timeline);

}  // namespace quality
