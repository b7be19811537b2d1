/*
 * Decides by character patterns alone whether a word is a callsign, and uses that decision to
 * split run-together words. A word is first divided at its slash, if it has one; one side must
 * then be a full base call and the other a suffix or prefix that fits its place. Base calls are
 * tried with each prefix form in turn, the district and suffix having to use up the rest. Letters
 * mean capitals A to Z, so lower-case input fails.
 */
#include "callsign_shape.h"

#include <algorithm>
#include <cstring>

namespace dahdit_internal {

namespace {

bool is_letter(char c) { return c >= 'A' && c <= 'Z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

size_t run_of(const std::string& s, size_t from, bool (*kind)(char))
{
    size_t n = 0;
    while (from + n < s.size() && kind(s[from + n]))
        ++n;
    return n;
}

// From pos to the end: the district (one or two digits), then a suffix of
// one to four letters.
bool district_and_suffix(const std::string& s, size_t pos)
{
    const size_t digits = run_of(s, pos, is_digit);
    if (digits < 1 || digits > 2)
        return false;
    const size_t letters = run_of(s, pos + digits, is_letter);
    return letters >= 1 && letters <= 4 && pos + digits + letters == s.size();
}

// Prefix: one or two letters, a digit and one or two letters, or a letter
// and a digit; then the district and the suffix.
bool base_call(const std::string& s)
{
    // Both prefix lengths are tried because the letter run alone doesn't settle it: VE7ABC fails
    // with V, as E is no district, and passes with VE, 7 and ABC.
    for (size_t n = 1; n <= 2 && n <= s.size(); ++n)
        if (run_of(s, 0, is_letter) >= n && district_and_suffix(s, n))
            return true;
    if (!s.empty() && is_digit(s[0]))
        for (size_t n = 1; n <= 2; ++n)
            if (run_of(s, 1, is_letter) >= n && district_and_suffix(s, 1 + n))
                return true;
    // A71AB has already passed above as A with district 71; this form adds calls with three digits
    // running, such as A712AB, read as A7, 12, AB.
    return s.size() > 2 && is_letter(s[0]) && is_digit(s[1]) && district_and_suffix(s, 2);
}

// After the slash: portable, mobile, maritime, low power, or a district.
bool portable_suffix(const std::string& s)
{
    return s == "P" || s == "M" || s == "MM" || s == "AM" || s == "QRP" || (s.size() == 1 && is_digit(s[0]));
}

// Before (or after) the slash: a country prefix, with or without its district.
bool country_prefix(const std::string& s)
{
    return !s.empty() && s.size() <= 4 &&
           std::all_of(s.begin(), s.end(), [](char c) { return is_letter(c) || is_digit(c); });
}

bool has_letter_and_digit(const std::string& s)
{
    return std::any_of(s.begin(), s.end(), is_letter) && std::any_of(s.begin(), s.end(), is_digit);
}

}  // namespace

bool is_callsign(const std::string& word)
{
    if (word.size() < 3 || word.size() > 14)
        return false;
    const size_t slash = word.find('/');
    if (slash == std::string::npos)
        return base_call(word);
    if (word.find('/', slash + 1) != std::string::npos)
        return false;
    const std::string left = word.substr(0, slash);
    const std::string right = word.substr(slash + 1);
    // A country after the call needs a letter and a digit, so DL1ABC/EA8 passes and DL1ABC/EA does
    // not; before the call, EA alone will do. An empty side fails either way.
    if (base_call(left))
        return portable_suffix(right) || (country_prefix(right) && has_letter_and_digit(right));
    return base_call(right) && country_prefix(left);
}

bool near_identical_calls(const std::string& a, const std::string& b)
{
    if (a == b || (a.size() > b.size() ? a.size() - b.size() : b.size() - a.size()) > 2)
        return false;
    std::vector<size_t> previous(b.size() + 1);
    std::vector<size_t> current(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        previous[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        // The cheapest of leaving out a character of a, adding one of b, or replacing, which is
        // free on a match. A0NZK becomes DL0NZK by adding D and replacing A with L: distance 2.
        for (size_t j = 1; j <= b.size(); ++j)
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
        std::swap(previous, current);
    }
    return previous[b.size()] <= 2;
}

std::vector<std::string> separate_words(const std::string& word)
{
    // Must come before any stripping: DE1ABC and K1ABCK are calls as they stand and would
    // otherwise lose their DE or K.
    if (is_callsign(word))
        return {word};
    static const char* const kLeadIns[] = {"CQ", "DE", "TEST"};
    for (const char* lead : kLeadIns) {
        const size_t n = std::strlen(lead);
        if (word.size() > n && word.compare(0, n, lead) == 0) {
            std::vector<std::string> rest = separate_words(word.substr(n));
            // Without a call in the remainder the cut is dropped, so TESTING stays whole instead
            // of becoming TEST and ING.
            if (rest.size() > 1 || is_callsign(rest.front())) {
                rest.insert(rest.begin(), lead);
                return rest;
            }
        }
    }
    static const char* const kEnds[] = {"TEST", "K"};
    for (const char* end : kEnds) {
        const size_t n = std::strlen(end);
        if (word.size() > n && word.compare(word.size() - n, n, end) == 0) {
            std::vector<std::string> rest = separate_words(word.substr(0, word.size() - n));
            if (rest.size() > 1 || is_callsign(rest.front())) {
                rest.push_back(end);
                return rest;
            }
        }
    }
    const size_t half = word.size() / 2;
    if (word.size() % 2 == 0 && word.compare(0, half, word, half, half) == 0 && is_callsign(word.substr(0, half)))
        return {word.substr(0, half), word.substr(0, half)};
    return {word};
}

}  // namespace dahdit_internal
