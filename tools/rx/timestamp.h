// Time labels written in front of decoded text.
#pragma once

#include <ctime>
#include <string>

// Local time as "2026-12-20T23:05:09".
std::string local_time_text(std::time_t when);

// Position in a recording as "+01:02:03" (hours, minutes, seconds).
std::string offset_text(double offset_s);
