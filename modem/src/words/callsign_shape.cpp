// The shape of a whole amateur callsign, as a logger or a spotter judges a
// word: wider than the repair's shape (two-digit districts, numeric
// prefixes, portable and foreign-prefix forms), and without "?".
#include "dahdit.h"

#include <algorithm>
#include <cstring>
#include <string>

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
    for (size_t n = 1; n <= 2 && n <= s.size(); ++n)
        if (run_of(s, 0, is_letter) >= n && district_and_suffix(s, n))
            return true;
    if (!s.empty() && is_digit(s[0]))
        for (size_t n = 1; n <= 2; ++n)
            if (run_of(s, 1, is_letter) >= n && district_and_suffix(s, 1 + n))
                return true;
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

constexpr size_t MIN_CALL_LENGTH = 3;
constexpr size_t MAX_CALL_LENGTH = 14;

bool is_callsign(const std::string& word)
{
    if (word.size() < MIN_CALL_LENGTH || word.size() > MAX_CALL_LENGTH)
        return false;
    const size_t slash = word.find('/');
    if (slash == std::string::npos)
        return base_call(word);
    if (word.find('/', slash + 1) != std::string::npos)
        return false;
    const std::string left = word.substr(0, slash);
    const std::string right = word.substr(slash + 1);
    if (base_call(left))
        return portable_suffix(right) || (country_prefix(right) && has_letter_and_digit(right));
    return base_call(right) && country_prefix(left);
}

}  // namespace

extern "C" int dahdit_is_callsign(const char* word)
{
    if (word == nullptr)
        return 0;
    try {
        // Longer words are never calls; the bound keeps a stray pointer to a
        // huge text from being copied whole.
        const size_t length = strnlen(word, MAX_CALL_LENGTH + 1);
        return is_callsign(std::string(word, length)) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}
