// The process-wide character-to-Morse table and the prosign table.
#pragma once

namespace dahdit_internal {

// Codes are strings of '.' and '-'; the space entry holds " " and is not a code.
class MorseTable {
public:
    static const MorseTable& instance();

    // Code for a 7-bit character, or nullptr. Callers upper-case letters first.
    const char* code(int ch) const { return (ch >= 0 && ch < 128) ? codes_[ch] : nullptr; }

    // True for entries the decoder may match: a real code, not the space entry.
    bool is_candidate(int ch) const;

    // Reverse lookup: the first character 33..127 whose code equals `code`, or 0.
    char find_exact(const char* code) const;

private:
    MorseTable() = default;
    void init();

    const char* codes_[128] = {};
};

struct Prosign {
    const char* name;
    const char* code;
};

// Rows end with a {nullptr, nullptr} pair.
extern const Prosign PROSIGNS[];

// Exact, case-sensitive name lookup; nullptr when the name is no prosign.
const char* find_prosign(const char* name, int name_length);

}  // namespace dahdit_internal
