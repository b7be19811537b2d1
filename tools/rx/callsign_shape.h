// Whether a decoded word has the shape of an amateur callsign: K1ABC,
// 9A3AA, 3DA0XX, VE7ABC, with a portable suffix (G4XYZ/P) or a foreign
// prefix (EA8/DL1ABC).
#pragma once

#include <string>

bool is_callsign(const std::string& word);

// Calls that differ in one character (replaced, added or left out): a
// busted copy of the other, or the other of it.
bool near_identical_calls(const std::string& a, const std::string& b);
