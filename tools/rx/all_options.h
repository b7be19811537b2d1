// Options of the multi-signal mode (--all): every signal in the passband,
// and the spots for loggers.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

struct AllOptions {
    bool enabled = false;  // --all
    float dial_khz = 0.0f;  // --dial: receiver dial frequency; spot lines only when > 0
    bool dial_given = false;
    float pitch_hz = 0.0f;  // --pitch: CW-mode offset; 0 = upper-sideband audio
    std::string call = "SKIMMER";  // --call: own call in spot lines
    int32_t spots_port = 0;  // --spots-port: TCP port of the spot server; 0 = none, -1 = invalid
    std::string spots_bind = "127.0.0.1";  // --spots-bind: the address it listens on
    int32_t signals = 0;     // --all-signals: signals followed at once; 0 = the library's, by the searched width
    // --start-time: UTC time of a recording's first sample; without it, the
    // moment the run started. Only for files and standard input.
    std::time_t start_time = 0;
    bool start_time_given = false;
    bool start_time_bad = false;
    // --iq: complex baseband centred on the dial (a stereo WAV file of I
    // and Q, or raw pairs on standard input) instead of receiver audio.
    bool iq = false;
    std::string iq_format = "f32";  // --iq-format: raw pairs of f32 or s16
    float rate_hz = 0.0f;  // --rate: of raw standard input; 0 = 8000 Hz audio (I/Q needs it)
    bool rate_given = false;
};

// "2027-01-04T10:30:00Z" (seconds and the Z may be left out) as seconds
// since the epoch. False for anything else.
bool parse_utc_time(const char* text, std::time_t& when);

// Reads the multi-signal option at argv[i] (and its value, advancing i).
// Returns false when argv[i] is none of them or its value is missing.
bool parse_all_option(int argc, const char* const* argv, int& i, AllOptions& all);

// What is wrong with the values given, as the message to print, or empty
// when they can be used. Spot lines and their JSON form carry the call and
// the frequencies, so neither may hold what would break a line or a field.
std::string refused_all_option(const AllOptions& all);

// Usage lines of these options, ended by a null pointer.
extern const char* const kAllUsageLines[];
