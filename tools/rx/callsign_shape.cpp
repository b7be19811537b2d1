/*
 * Judges by shape alone whether a word looks like a callsign, and takes apart words that were run
 * together around one. separate_words relies on is_callsign at each step of its recursion, while
 * near_identical_calls stands apart and counts the edits between two calls. Nothing is kept from
 * one use to the next but the compiled patterns.
 */
#include "callsign_shape.h"

#include <algorithm>
#include <cstring>
#include <regex>

namespace {

// Prefix: one or two letters, a digit and one or two letters, or a letter
// and a digit; then the district digits and a suffix of one to four letters.
const std::regex& base_call()
{
    // Compiled once, on first use. regex_match must cover the whole word, so the pattern needs no
    // anchors.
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

// The prefix pattern also fits "73" or "TEST"; this test keeps them from passing after a slash.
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
    // The shortest base call has 3 characters, as K1A. The longest has 9, and a slash with a part
    // of 4 makes 14.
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
    // Before the slash letters alone will do, as in DL/K1ABC.
    return std::regex_match(right, base_call()) && std::regex_match(left, prefix()) && left.size() <= 4;
}

bool near_identical_calls(const std::string& a, const std::string& b)
{
    // Equal calls do not count as near. Lengths more than 2 apart need more than 2 edits, so the
    // table can be skipped.
    if (a == b || (a.size() > b.size() ? a.size() - b.size() : b.size() - a.size()) > 2)
        return false;
    std::vector<size_t> previous(b.size() + 1);
    std::vector<size_t> current(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        previous[j] = j;
    // Edit distance in two rows: K1ABC and K1ABD are 1 apart, K1ABC and W2ABD 3.
    for (size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (size_t j = 1; j <= b.size(); ++j)
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
        std::swap(previous, current);
    }
    // The last swap left the finished row in previous.
    return previous[b.size()] <= 2;
}

std::vector<std::string> separate_words(const std::string& word)
{
    // Tested first, so that DE1ABC stays a call and does not lose its DE.
    if (is_callsign(word))
        return {word};
    static const char* const kLeadIns[] = {"CQ", "DE", "TEST"};
    for (const char* lead : kLeadIns) {
        const size_t n = std::strlen(lead);
        if (word.size() > n && word.compare(0, n, lead) == 0) {
            std::vector<std::string> rest = separate_words(word.substr(n));
            // A split stands only if a call came out of the rest: CQDEK1ABC becomes CQ, DE, K1ABC,
            // but TESTING stays whole. Each recursion gets a shorter word that is not empty, so it
            // ends.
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
    // A call sent twice without a gap: K1ABCK1ABC gives K1ABC two times.
    const size_t half = word.size() / 2;
    if (word.size() % 2 == 0 && word.compare(0, half, word, half, half) == 0 && is_callsign(word.substr(0, half)))
        return {word.substr(0, half), word.substr(0, half)};
    return {word};
}
