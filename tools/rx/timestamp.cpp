/*
 * Turns wall-clock and elapsed times into label text by way of small stack buffers.
 */
#include "timestamp.h"

#include <cstdio>

std::string local_time_text(std::time_t when)
{
    std::tm parts{};
    char text[32] = "";
    if (localtime_r(&when, &parts))
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
    return text;
}

std::string clock_text(double seconds)
{
    // The fraction is cut off, not rounded: 3725.9 becomes 3725 and prints as "01:02:05". NaN
    // fails the comparison and counts as 0.
    const long total_s = seconds > 0.0 ? static_cast<long>(seconds) : 0;
    char text[32];
    std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld", total_s / 3600, total_s / 60 % 60,
                  total_s % 60);
    return text;
}

std::string offset_text(double offset_s)
{
    return "+" + clock_text(offset_s);
}
