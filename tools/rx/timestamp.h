// Time labels written in front of decoded text.
#pragma once

#include <ctime>
#include <string>

// Local time as "2026-12-20T23:05:09".
std::string local_time_text(std::time_t when);

// A duration as "01:02:03" (hours, minutes, seconds); negative counts as 0.
std::string clock_text(double seconds);

// Position in a recording as "+01:02:03".
std::string offset_text(double offset_s);
