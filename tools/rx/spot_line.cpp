#include "spot_line.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

std::string spot_line(const std::string& own_call, const Spot& spot)
{
    std::tm utc{};
    gmtime_r(&spot.time, &utc);
    const std::string spotter = "DX de " + own_call + "-#:";
    char comment[64];
    std::snprintf(comment, sizeof comment, "CW %3.0f dB %2.0f WPM%s", static_cast<double>(spot.snr_db),
                  static_cast<double>(spot.wpm), spot.cq ? " CQ" : "");
    // The classic columns: frequency ending at 24, call from 26, comment
    // from 39, time from 70; a long spotter call pushes them right.
    char frequency[32];
    std::snprintf(frequency, sizeof frequency, "%.1f", static_cast<double>(spot.freq_khz));
    const int width = std::max(static_cast<int>(std::strlen(frequency)), 23 - static_cast<int>(spotter.size()));
    char line[200];
    std::snprintf(line, sizeof line, "%s %*s  %-12s %-30s %02d%02dZ", spotter.c_str(), width, frequency,
                  spot.call.c_str(), comment, utc.tm_hour, utc.tm_min);
    return line;
}
