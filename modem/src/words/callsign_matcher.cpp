/*
 * Restores unreadable characters in a short word by trying fillings until the word passes the
 * callsign shape test. The word is copied to the destination first, and every trial is written
 * there in place, so the source is never modified. One unknown runs through digits, then letters;
 * two unknowns run through pairs of ranges. The first hit wins, which makes the result a plausible
 * callsign and not necessarily the one sent.
 */
#include "words/callsign_matcher.h"

namespace dahdit_internal {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return c >= 'A' && c <= 'Z'; }

// Digits come before letters: "0".."9", then "A".."Z".
constexpr char FILLINGS[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr int DIGIT_COUNT = 10;
constexpr int FILLING_COUNT = 36;

// The order in which one position runs through its fillings: a range of
// FILLINGS, digits or letters.
struct FillRange {
    int first;
    int end;
};
constexpr FillRange DIGITS{0, DIGIT_COUNT};
constexpr FillRange LETTERS{DIGIT_COUNT, FILLING_COUNT};

// On success the word keeps the filling that matched. On failure it keeps the last pair tried, so
// the caller has to put the "?" back.
bool fill_two(char* word, int length, int p, int q, FillRange p_range, FillRange q_range)
{
    for (int i = p_range.first; i < p_range.end; ++i) {
        word[p] = FILLINGS[i];
        for (int j = q_range.first; j < q_range.end; ++j) {
            word[q] = FILLINGS[j];
            if (is_callsign_shape(word, length))
                return true;
        }
    }
    return false;
}

}  // namespace

bool is_callsign_shape(const char* word, int length)
{
    int digit_at = -1;
    for (int i = 0; i < length; ++i) {
        if (!is_digit(word[i]))
            continue;
        if (digit_at >= 0)
            return false;
        digit_at = i;
    }
    // This also rejects a word without a digit, where digit_at is still -1.
    if (digit_at != 1 && digit_at != 2)
        return false;
    // For "W1AW" the digit is at 1, so 4 - 1 - 1 = 2 characters follow.
    const int after = length - digit_at - 1;
    if (after < 1 || after > 3)
        return false;
    for (int i = 0; i < length; ++i)
        if (i != digit_at && !is_letter(word[i]) && word[i] != '?')
            return false;
    return true;
}

bool CallsignMatcher::fix(const char* source, int length, char* destination)
{
    if (length < MIN_LENGTH || length > MAX_LENGTH)
        return false;
    int unknown[3];
    int unknown_count = 0;
    for (int i = 0; i < length; ++i) {
        destination[i] = source[i];
        // Counting stops at three, which is enough to tell "too many" and keeps the index inside
        // the array.
        if (source[i] == '?' && unknown_count < 3)
            unknown[unknown_count++] = i;
    }
    destination[length] = '\0';

    if (unknown_count == 0)
        return is_callsign_shape(destination, length);
    if (unknown_count > 2)
        return false;

    if (unknown_count == 1) {
        const int p = unknown[0];
        // "K?AB" becomes "K0AB" at the first trial. In "K1?B" all ten digits fail, as a second
        // digit breaks the shape, and "A" gives "K1AB".
        for (int i = 0; i < FILLING_COUNT; ++i) {
            destination[p] = FILLINGS[i];
            if (is_callsign_shape(destination, length))
                return true;
        }
        destination[p] = '?';
        return false;
    }

    const int p = unknown[0];
    const int q = unknown[1];
    // Two digits never give the shape, so that block of fillings is skipped.
    const bool found = fill_two(destination, length, p, q, DIGITS, LETTERS)
        || fill_two(destination, length, p, q, LETTERS, DIGITS)
        || fill_two(destination, length, p, q, LETTERS, LETTERS);
    if (!found) {
        destination[p] = '?';
        destination[q] = '?';
    }
    return found;
}

}  // namespace dahdit_internal
