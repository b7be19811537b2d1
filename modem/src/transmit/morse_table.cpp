/*
 * Holds one table shared by sending and receiving, indexed directly by 7-bit character and filled
 * once on first use. Forward lookup is a plain index, while reverse lookup scans the same table,
 * so both directions agree. Prosigns sit in a separate list searched by name, and the reverse
 * lookup does not consult it.
 */
#include "transmit/morse_table.h"

#include <cstring>

namespace dahdit_internal {

const MorseTable& MorseTable::instance()
{
    // A function-local static gives thread-safe one-time initialisation.
    static const MorseTable table = [] {
        MorseTable t;
        t.init();
        return t;
    }();
    return table;
}

void MorseTable::init()
{
    static const struct {
        char ch;
        const char* code;
    } rows[] = {
        {'A', ".-"},     {'B', "-..."},   {'C', "-.-."},   {'D', "-.."},    {'E', "."},
        {'F', "..-."},   {'G', "--."},    {'H', "...."},   {'I', ".."},     {'J', ".---"},
        {'K', "-.-"},    {'L', ".-.."},   {'M', "--"},     {'N', "-."},     {'O', "---"},
        {'P', ".--."},   {'Q', "--.-"},   {'R', ".-."},    {'S', "..."},    {'T', "-"},
        {'U', "..-"},    {'V', "...-"},   {'W', ".--"},    {'X', "-..-"},   {'Y', "-.--"},
        {'Z', "--.."},   {'0', "-----"},  {'1', ".----"},  {'2', "..---"},  {'3', "...--"},
        {'4', "....-"},  {'5', "....."},  {'6', "-...."},  {'7', "--..."},  {'8', "---.."},
        {'9', "----."},  {'.', ".-.-.-"}, {',', "--..--"}, {'?', "..--.."}, {'/', "-..-."},
        {'(', "-.--."},  {')', "-.--.-"}, {'&', ".-..."},  {':', "---..."}, {';', "-.-.-."},
        {'=', "-...-"},  {'+', ".-.-."},  {'-', "-....-"}, {'_', "..-.-"},  {'"', ".-..-."},
        {'@', ".--.-."}, {'!', "-.-.--"}, {'\'', ".----."}, {' ', " "},
    };
    // Characters without a row keep nullptr, which callers take as "no code"; lower-case letters
    // are among them.
    for (const auto& row : rows)
        codes_[static_cast<unsigned char>(row.ch)] = row.code;
}

bool MorseTable::is_candidate(int ch) const
{
    const char* c = code(ch);
    return c != nullptr && c[0] != '\0' && c[0] != ' ';
}

char MorseTable::find_exact(const char* wanted) const
{
    // Starting at 33 skips control characters and the space. The candidate test must come first,
    // since strcmp cannot take the nullptr of an empty entry. "-.--." yields '(' although KN
    // shares that code.
    for (int ch = 33; ch < 128; ++ch)
        if (is_candidate(ch) && std::strcmp(codes_[ch], wanted) == 0)
            return static_cast<char>(ch);
    return 0;
}

const Prosign PROSIGNS[] = {
    {"AR", ".-.-."},   {"SK", "...-.-"},   {"BT", "-...-"},  {"KN", "-.--."},
    {"AS", ".-..."},   {"HH", "........"}, {"CL", "-.-..-.."}, {nullptr, nullptr},
};

const char* find_prosign(const char* name, int name_length)
{
    // The name need not be zero-terminated: the encoder passes the slice between '<' and '>'.
    // Comparing lengths first keeps "A" or "ARX" from matching "AR".
    for (const Prosign* p = PROSIGNS; p->name != nullptr; ++p)
        if (static_cast<int>(std::strlen(p->name)) == name_length &&
            std::strncmp(p->name, name, name_length) == 0)
            return p->code;
    return nullptr;
}

}  // namespace dahdit_internal
