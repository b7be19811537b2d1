#include "callsign_shape.h"

#include <regex>

namespace {

// Prefix: one or two letters, a digit and one or two letters, or a letter
// and a digit; then the district digits and a suffix of one to four letters.
const std::regex& base_call()
{
    static const std::regex pattern("(?:[A-Z]{1,2}|[0-9][A-Z]{1,2}|[A-Z][0-9])[0-9]{1,2}[A-Z]{1,4}");
    return pattern;
}

// After the slash: portable, mobile, maritime, low power, or a district.
const std::regex& suffix()
{
    static const std::regex pattern("P|M|MM|AM|QRP|[0-9]");
    return pattern;
}

// Before the slash: a country prefix with or without its district digit.
const std::regex& prefix()
{
    static const std::regex pattern("[A-Z0-9]{1,3}[0-9]?[A-Z]?");
    return pattern;
}

bool has_letter_and_digit(const std::string& s)
{
    bool letter = false;
    bool digit = false;
    for (char c : s) {
        letter = letter || (c >= 'A' && c <= 'Z');
        digit = digit || (c >= '0' && c <= '9');
    }
    return letter && digit;
}

}  // namespace

bool is_callsign(const std::string& word)
{
    if (word.size() < 3 || word.size() > 14)
        return false;
    const size_t slash = word.find('/');
    if (slash == std::string::npos)
        return std::regex_match(word, base_call());
    if (word.find('/', slash + 1) != std::string::npos)
        return false;
    const std::string left = word.substr(0, slash);
    const std::string right = word.substr(slash + 1);
    if (std::regex_match(left, base_call()))
        return std::regex_match(right, suffix()) ||
               (std::regex_match(right, prefix()) && has_letter_and_digit(right) && right.size() <= 4);
    return std::regex_match(right, base_call()) && std::regex_match(left, prefix()) && left.size() <= 4;
}

bool near_identical_calls(const std::string& a, const std::string& b)
{
    if (a == b)
        return false;
    const std::string& longer = a.size() >= b.size() ? a : b;
    const std::string& shorter = a.size() >= b.size() ? b : a;
    if (longer.size() - shorter.size() > 1)
        return false;
    size_t i = 0;
    while (i < shorter.size() && shorter[i] == longer[i])
        ++i;
    if (longer.size() == shorter.size())
        return longer.compare(i + 1, std::string::npos, shorter, i + 1, std::string::npos) == 0;
    return longer.compare(i + 1, std::string::npos, shorter, i, std::string::npos) == 0;
}
