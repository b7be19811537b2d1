/*
 * Scores decoded text against a known reference. The three scorers normalise both texts first, so
 * case and the width of a gap cost nothing, then compare characters or whole words with
 * levenshtein. Edits and reference length are returned apart, so counts can be summed before a
 * rate is taken.
 */
#include "text_score.h"

#include <algorithm>
#include <cctype>

namespace quality {

std::string normalise_text(std::string_view text) {
    std::string out;
    bool pending_blank = false;
    for (char raw : text) {
        // A plain char may be negative, which isspace and toupper do not accept.
        const auto ch = static_cast<unsigned char>(raw);
        if (std::isspace(ch)) {
            // False while nothing has been written, which drops leading blanks; a trailing one is
            // never flushed. " cq  de " gives "CQ DE".
            pending_blank = !out.empty();
            continue;
        }
        if (pending_blank) out += ' ';
        pending_blank = false;
        out += static_cast<char>(std::toupper(ch));
    }
    return out;
}

std::vector<std::string> split_words(std::string_view normalised) {
    std::vector<std::string> words;
    size_t start = 0;
    while (start < normalised.size()) {
        size_t end = normalised.find(' ', start);
        if (end == std::string_view::npos) end = normalised.size();
        if (end > start) words.emplace_back(normalised.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

ErrorCount char_errors(std::string_view reference, std::string_view hypothesis) {
    const std::string ref = normalise_text(reference);
    const std::string hyp = normalise_text(hypothesis);
    return {levenshtein(ref, hyp), ref.size()};
}

ErrorCount spaceless_char_errors(std::string_view reference, std::string_view hypothesis) {
    auto spaceless = [](std::string_view text) {
        std::string out = normalise_text(text);
        out.erase(std::remove(out.begin(), out.end(), ' '), out.end());
        return out;
    };
    const std::string ref = spaceless(reference);
    // The length leaves out blanks too: "CQ DE" read as "CQDE" costs 0 of 4 here, 1 of 5 in
    // char_errors and 2 of 2 in word_errors.
    return {levenshtein(ref, spaceless(hypothesis)), ref.size()};
}

ErrorCount word_errors(std::string_view reference, std::string_view hypothesis) {
    const std::vector<std::string> ref = split_words(normalise_text(reference));
    const std::vector<std::string> hyp = split_words(normalise_text(hypothesis));
    return {levenshtein(ref, hyp), ref.size()};
}

}  // namespace quality
