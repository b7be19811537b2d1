/*
 * Takes run-together words apart and measures how far two calls differ, leaving the callsign shape
 * itself to the library's C function. Splitting leans on that test throughout: a word that passes
 * stays whole, and a piece is cut off only when the remainder yields a call. The remainder goes
 * through the same steps again, so stacked lead-ins and endings come off one at a time.
 */
#include "call_words.h"

#include "dahdit.h"

#include <algorithm>
#include <cstring>

namespace dahdit_internal {

// The shape is the library's, so the spots and the desktop's call grabbing
// agree on what a callsign is.
bool is_callsign(const std::string& word) { return dahdit_is_callsign(word.c_str()) == 1; }

bool near_identical_calls(const std::string& a, const std::string& b)
{
    // The edit distance is at least the length difference, so more than 2 settles it here;
    // subtracting the smaller size keeps size_t from wrapping.
    if (a == b || (a.size() > b.size() ? a.size() - b.size() : b.size() - a.size()) > 2)
        return false;
    std::vector<size_t> previous(b.size() + 1);
    std::vector<size_t> current(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        previous[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (size_t j = 1; j <= b.size(); ++j)
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
        std::swap(previous, current);
    }
    return previous[b.size()] <= 2;
}

std::vector<std::string> separate_words(const std::string& word)
{
    if (is_callsign(word))
        return {word};
    static const char* const kLeadIns[] = {"CQ", "DE", "TEST"};
    for (const char* lead : kLeadIns) {
        const size_t n = std::strlen(lead);
        if (word.size() > n && word.compare(0, n, lead) == 0) {
            std::vector<std::string> rest = separate_words(word.substr(n));
            // rest holds at least one word, so front() is valid; more than one means a call was
            // found further in.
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
