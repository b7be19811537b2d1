#include "keying.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <string>

#include "morse_code.h"

namespace quality {

namespace {

struct Spacing {
    double dit_s;
    double letter_gap_s;
    double word_gap_s;
};

// Farnsworth spacing stretches only the letter and word gaps so that PARIS
// still takes 60 / wpm seconds (ARRL's formula: 19 of the 50 units of PARIS
// are inter-character spacing).
Spacing spacing_for(const KeyingStyle& style) {
    if (style.wpm <= 0.0) throw std::invalid_argument("speed must be positive");
    if (style.char_wpm > style.wpm) {
        const double c = style.char_wpm;
        const double s = style.wpm;
        // The time in PARIS left over for gaps. At 5 WPM with 18 WPM characters it is (1080 - 186)
        // / 90 = 9.93 s, giving gaps of 1.57 s and 3.66 s; the 31 remaining units of 1.2 / 18 s
        // bring the word to 12 s.
        const double spacing_s = (60.0 * c - 37.2 * s) / (s * c);
        return {1.2 / c, 3.0 * spacing_s / 19.0, 7.0 * spacing_s / 19.0};
    }
    const double dit_s = 1.2 / style.wpm;
    return {dit_s, 3.0 * dit_s, 7.0 * dit_s};
}

// Hand keying never produces a zero or negative element, however unlucky.
double jittered(double duration_s, double fraction, Rng& rng) {
    // Returns before drawing, so an element without jitter does not advance rng.
    if (fraction <= 0.0) return duration_s;
    return duration_s * std::max(0.25, 1.0 + fraction * rng.gaussian());
}

void append_mark(Timeline& timeline, double duration_s) {
    timeline.push_back({true, duration_s});
}

// A transmitter or receiver that lengthens marks takes the time from the
// spaces, so the timing of every key-down start is kept.
void stretch_marks(Timeline& timeline, double stretch_s) {
    // With a stretch of 0.4 dits a dot lasts 1.4 and the gap inside a letter 0.6.
    for (KeyEvent& event : timeline) event.duration_s += event.key_down ? stretch_s : -stretch_s;
}

}  // namespace

void append_silence(Timeline& timeline, double duration_s) {
    if (!timeline.empty() && !timeline.back().key_down)
        timeline.back().duration_s += duration_s;
    else
        timeline.push_back({false, duration_s});
}

void append_timeline(Timeline& timeline, const Timeline& more) {
    for (const KeyEvent& event : more) {
        if (event.key_down)
            append_mark(timeline, event.duration_s);
        else
            append_silence(timeline, event.duration_s);
    }
}

double timeline_duration_s(const Timeline& timeline) {
    double total_s = 0.0;
    for (const KeyEvent& event : timeline) total_s += event.duration_s;
    return total_s;
}

Timeline key_text(std::string_view text, const KeyingStyle& style, Rng& rng) {
    const Spacing steady = spacing_for(style);
    const auto char_count = static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) { return c != ' '; }));
    // A sender who speeds up or slows down through the text keys each
    // character at its own speed; a word gap goes at the speed before it.
    auto spacing_at = [&](size_t index) {
        if (style.end_wpm <= 0.0 || char_count < 2) return steady;
        KeyingStyle here = style;
        const double progress = static_cast<double>(index) / static_cast<double>(char_count - 1);
        here.wpm = style.wpm + (style.end_wpm - style.wpm) * progress;
        return spacing_for(here);
    };
    Spacing spacing = steady;
    size_t char_index = 0;
    Timeline timeline;
    bool in_word = false;
    for (char raw : text) {
        const char ch = static_cast<char>(std::toupper(static_cast<unsigned char>(raw)));
        if (ch == ' ') {
            if (in_word) append_silence(timeline, jittered(spacing.word_gap_s, style.gap_jitter, rng));
            in_word = false;
            continue;
        }
        const std::string_view pattern = morse_pattern(ch);
        if (pattern.empty()) throw std::invalid_argument(std::string("no Morse code for '") + raw + "'");
        spacing = spacing_at(char_index++);
        if (in_word) append_silence(timeline, jittered(spacing.letter_gap_s, style.gap_jitter, rng));
        for (size_t i = 0; i < pattern.size(); ++i) {
            if (i > 0) append_silence(timeline, jittered(spacing.dit_s, style.gap_jitter, rng));
            const double units = pattern[i] == '-' ? style.dah_ratio : 1.0;
            append_mark(timeline, jittered(units * spacing.dit_s, style.element_jitter, rng));
        }
        in_word = true;
    }
    if (in_word) append_silence(timeline, jittered(spacing.word_gap_s, style.gap_jitter, rng));
    if (style.mark_stretch != 0.0) stretch_marks(timeline, style.mark_stretch * steady.dit_s);
    return timeline;
}

}  // namespace quality
