// Whether a decoded word has the shape of an amateur callsign: K1ABC,
// 9A3AA, 3DA0XX, VE7ABC, with a portable suffix (G4XYZ/P) or a foreign
// prefix (EA8/DL1ABC).
#pragma once

#include <string>
#include <vector>

namespace dahdit_internal {

bool is_callsign(const std::string& word);

// Different calls at most two characters apart (replaced, added or left
// out): W1AX beside W1AW, W9VID/P beside W9VEL/P, A0NZK beside DL0NZK.
bool near_identical_calls(const std::string& a, const std::string& b);

// A word the decoder ran together from several because it missed the word
// spaces (CQCQDEK1ABCK1ABCK, SP5ISP5ITEST), taken apart again: lead-in words
// off the front, K or TEST off the end, a call given twice split in two.
// A word that is a call, or cannot be taken apart, comes back alone.
std::vector<std::string> separate_words(const std::string& word);

}  // namespace dahdit_internal
