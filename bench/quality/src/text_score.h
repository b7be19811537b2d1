#pragma once
// Character and word error rates: Levenshtein distance over the reference
// length, after upper-casing and collapsing white space.
#include <algorithm>
#include <cstddef>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

namespace quality {

// Upper case, every run of white space turned into one blank, no blank at
// either end.
std::string normalise_text(std::string_view text);

std::vector<std::string> split_words(std::string_view normalised);

// Fewest insertions, deletions and substitutions that turn a into b.
template <typename Sequence>
size_t levenshtein(const Sequence& a, const Sequence& b) {
    std::vector<size_t> previous(b.size() + 1);
    std::vector<size_t> current(b.size() + 1);
    std::iota(previous.begin(), previous.end(), size_t{0});
    for (size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t substitution = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
        }
        std::swap(previous, current);
    }
    return previous[b.size()];
}

struct ErrorCount {
    size_t edits = 0;
    size_t reference_length = 0;

    // Edits per reference symbol; can exceed 1 when the decoder adds text.
    // An empty reference scores 0 when nothing was decoded, else 1.
    double rate() const {
        if (reference_length == 0) return edits == 0 ? 0.0 : 1.0;
        return static_cast<double>(edits) / static_cast<double>(reference_length);
    }
    void add(const ErrorCount& other) {
        edits += other.edits;
        reference_length += other.reference_length;
    }
};

ErrorCount char_errors(std::string_view reference, std::string_view hypothesis);
ErrorCount word_errors(std::string_view reference, std::string_view hypothesis);

// Character errors with all white space removed: hand-sent spacing is
// irregular, so a split or joined word costs nothing here.
ErrorCount spaceless_char_errors(std::string_view reference, std::string_view hypothesis);

}  // namespace quality
