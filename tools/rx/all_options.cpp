/*
 * Turns the command line of the multi-signal mode into an AllOptions and judges the values. The
 * work is split in two: parse_all_option stores what it reads, marking some bad values instead of
 * reporting them, and refused_all_option later returns the message for the first value it cannot
 * accept. The given flags carry the difference between an option left out and one with a useless
 * value from the first step to the second.
 */
#include "all_options.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
// The message in refused_all_option names this limit too; change both together.
constexpr size_t kLongestCall = 20;

// A call as logging programs take one: letters, digits, portable and SSID marks.
bool usable_call(const std::string& call)
{
    if (call.empty() || call.size() > kLongestCall)
        return false;
    // Plain ranges keep the answer independent of the locale. Spaces, quotes and control
    // characters all fail.
    return std::all_of(call.begin(), call.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' || c == '-';
    });
}
}  // namespace

// On failure the value of when may already have been overwritten, so callers must go by the
// result.
bool parse_utc_time(const char* text, std::time_t& when)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, used = 0;
    // %n stores how many characters were read and is not counted as a field. "2027-01-04T10:30Z"
    // gives 5 fields and used = 16; with ":15" before the Z it gives 6 fields and used = 19.
    const int fields = std::sscanf(text, "%4d-%2d-%2dT%2d:%2d%n:%2d%n", &year, &month, &day, &hour, &minute, &used,
                                   &second, &used);
    if (fields < 5)
        return false;
    const char* rest = text + used;
    if (*rest == 'Z')
        ++rest;
    // Anything left after the optional Z refuses the text. The tests for negative values are
    // needed because %2d also accepts a sign, as in "-5".
    if (*rest != '\0' || year < 1970 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
        second > 60 || hour < 0 || minute < 0 || second < 0)
        return false;
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    when = timegm(&parts);
    // timegm carries 31 February into March; such a date was mistyped.
    std::tm back{};
    // 2027-02-31 comes back as 3 March, and 3 is not 31. Comparing the day is enough: with days up
    // to 31, an overflow lands on one of the first three days of the next month.
    return when != static_cast<std::time_t>(-1) && gmtime_r(&when, &back) && back.tm_mday == day;
}

// New lines go before the null pointer, which is the table's only end mark.
const char* const kAllUsageLines[] = {
    "  --all             Decode every CW signal in the passband, one line per signal;",
    "                    --freq-min and --freq-max set its range (default: 200-3000);",
    "                    WAV files and devices from 4000 to 384000 Hz",
    "  --all-signals <n> Signals followed at once with --all (default: one per 40 Hz searched, at least 32)",
    "                    (default: soft decisions, which copy weak and fading stations better)",
    "  --dial <khz>      Dial frequency in kHz: print spots of the callsigns heard",
    "  --pitch <hz>      CW-mode receiver pitch in Hz (default: upper sideband, 0)",
    "  --call <call>     Own call in spot lines: letters, digits, / and - (default: SKIMMER)",
    "  --spots-port <n>  Serve spots on TCP port n as a cluster node: login with a call,",
    "                    sh/dx [n] for the latest, bye to leave",
    "  --spots-bind <a>  Address the spot server listens on (default: 127.0.0.1;",
    "                    0.0.0.0 or :: serves other machines too)",
    "  --start-time <t>  UTC time of a file's first sample, 2027-01-04T10:30:00Z",
    "                    (default: when the run starts); spot times follow the audio",
    "  --iq              Input is complex baseband centred on --dial (an SDR's I/Q):",
    "                    a stereo WAV file of I and Q, or raw pairs on stdin;",
    "                    the whole slice is searched, both sides of the centre",
    "  --iq-format <f>   Raw I/Q pairs on stdin: f32 or s16 (default: f32)",
    "  --rate <hz>       Sample rate of raw stdin with --all (default: 8000;",
    "                    needed with --iq)\n",
    nullptr,
};

// On false, i is unchanged, so the caller can try the argument elsewhere. On true, i stands on the
// last argument used, which is the value if there is one.
bool parse_all_option(int argc, const char* const* argv, int& i, AllOptions& all)
{
    const char* arg = argv[i];
    if (std::strcmp(arg, "--all") == 0) {
        all.enabled = true;
        return true;
    }
    if (std::strcmp(arg, "--iq") == 0) {
        all.iq = true;
        return true;
    }
    // An option with a value must be named here and also get a branch below; without one its value
    // would be taken as the port by the final else.
    const bool takes_value = std::strcmp(arg, "--dial") == 0 || std::strcmp(arg, "--pitch") == 0 ||
                             std::strcmp(arg, "--call") == 0 || std::strcmp(arg, "--spots-port") == 0 ||
                             std::strcmp(arg, "--all-signals") == 0 || std::strcmp(arg, "--start-time") == 0 ||
                             std::strcmp(arg, "--spots-bind") == 0 || std::strcmp(arg, "--iq-format") == 0 ||
                             std::strcmp(arg, "--rate") == 0;
    if (!takes_value || i + 1 >= argc)
        return false;
    const char* value = argv[++i];
    if (std::strcmp(arg, "--dial") == 0) {
        all.dial_khz = static_cast<float>(std::strtod(value, nullptr));
        // strtod gives 0 for text that is no number. The flag lets "--dial abc" be refused instead
        // of passing for no dial at all.
        all.dial_given = true;
    } else if (std::strcmp(arg, "--pitch") == 0) {
        all.pitch_hz = static_cast<float>(std::strtod(value, nullptr));
    } else if (std::strcmp(arg, "--all-signals") == 0) {
        // Clamped before the cast, so a huge number cannot wrap into a plausible count: 5000000000
        // becomes 100000, which run_all refuses.
        all.signals = static_cast<int32_t>(std::max(-1L, std::min(100000L, std::strtol(value, nullptr, 10))));
    } else if (std::strcmp(arg, "--start-time") == 0) {
        all.start_time_given = true;
        // Only noted here; refused_all_option reports it.
        all.start_time_bad = !parse_utc_time(value, all.start_time);
    } else if (std::strcmp(arg, "--iq-format") == 0) {
        all.iq_format = value;
    } else if (std::strcmp(arg, "--rate") == 0) {
        all.rate_hz = static_cast<float>(std::strtod(value, nullptr));
        all.rate_given = true;
    } else if (std::strcmp(arg, "--spots-bind") == 0) {
        all.spots_bind = value;
    } else if (std::strcmp(arg, "--call") == 0) {
        all.call = value;
    } else {
        const long port = std::strtol(value, nullptr, 10);
        // 70000 becomes -1, the mark for an invalid port that run_all looks for.
        all.spots_port = port < 0 || port > 65535 ? -1 : static_cast<int32_t>(port);
    }
    return true;
}

std::string refused_all_option(const AllOptions& all)
{
    // isfinite is needed because strtod also reads "inf" and "nan".
    if (all.dial_given && !(std::isfinite(all.dial_khz) && all.dial_khz > 0.0f))
        return "--dial needs a frequency in kHz above 0";
    // Needs no given flag, as the default of 0 passes.
    if (!(std::isfinite(all.pitch_hz) && all.pitch_hz >= 0.0f))
        return "--pitch needs a frequency in Hz, 0 or more";
    if (!usable_call(all.call))
        return "--call needs 1 to 20 letters, digits, '/' or '-'";
    if (all.iq_format != "f32" && all.iq_format != "s16")
        return "--iq-format needs f32 or s16";
    if (all.rate_given && !(std::isfinite(all.rate_hz) && all.rate_hz > 0.0f))
        return "--rate needs a sample rate in Hz above 0";
    // With --iq the tone is already an offset from the dial, and a pitch would shift every spot.
    if (all.iq && all.pitch_hz != 0.0f)
        return "--pitch is for audio from a receiver in CW mode, not for --iq";
    if (all.start_time_bad)
        return "--start-time needs a UTC time like 2027-01-04T10:30:00Z";
    return {};
}
