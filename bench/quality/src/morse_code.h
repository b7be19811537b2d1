#pragma once
// The generator's own Morse table. It is kept apart from the modem library on
// purpose: a fault in the library's table must show up as decoding errors
// here, not be copied into the reference signal.
#include <string_view>

namespace quality {

// Dots and dashes for an upper-case letter, digit or one of . , ? / = + -
// ("" for anything else).
std::string_view morse_pattern(char ch);

}  // namespace quality
