// Completes words with unreadable characters into callsign shape: one or two
// letters, one digit, one to three letters. It knows no list of callsigns.
#pragma once

namespace dahdit_internal {

// Exactly one digit, at position 1 or 2, preceded only by letters or "?" and
// followed by 1 to 3 letters or "?".
bool is_callsign_shape(const char* word, int length);

class CallsignMatcher {
public:
    static constexpr int MIN_LENGTH = 3;
    static constexpr int MAX_LENGTH = 7;

    // Fills the "?" of `source` (at most two) with the first digits and
    // letters that give the callsign shape. `destination` holds length + 1
    // bytes; it is left untouched for lengths outside 3..7, and equals the
    // source (zero-terminated) after any other failure.
    static bool fix(const char* source, int length, char* destination);
};

}  // namespace dahdit_internal
