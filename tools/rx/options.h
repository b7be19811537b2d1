// Command line of dahrx: long options read left to right into one record.
#pragma once

#include "all_options.h"

#include <cstdint>
#include <string>

struct Options {
    std::string file;
    std::string device;
    std::string log;
    std::string udp;
    bool use_stdin = false;
    bool timestamps = false;
    bool elements = false;
    bool json = false;
    bool status = false;
    bool list_devices = false;
    float freq = 0.0f;      // Hz; 0 lets the decoder find the tone
    int32_t wpm = 0;        // speed hint, used only when > 0
    int32_t wpm_max = 0;    // highest expected speed, used only when > 0
    float squelch = 0.0f;   // passed on unchanged
    bool no_afc = false;
    // Beyond the usual options; 0 and false leave the decoder as it was.
    float freq_min = 0.0f;  // Hz, lowest tone the search looks at; 0 = 200
    float freq_max = 0.0f;  // Hz, highest; 0 = 2000
    bool fading_envelope = false;
    bool matched_bandwidth = false;
    AllOptions all;         // --all and the options that go with it
    bool soft = true;       // soft decisions; --hard for the key-down decisions
    bool provisional = false;  // with --json: the key-down text too, marked provisional
};

// Wider than the library's 300-1200 Hz: receivers are set anywhere from a
// low 400 Hz to a high 1500 Hz pitch, and the search costs nothing there.
constexpr float kDefaultSearchMinHz = 200.0f;
constexpr float kDefaultSearchMaxHz = 2000.0f;

// The tone search range the options ask for, defaults filled in.
inline float search_min_hz(const Options& opts) { return opts.freq_min > 0.0f ? opts.freq_min : kDefaultSearchMinHz; }
inline float search_max_hz(const Options& opts) { return opts.freq_max > 0.0f ? opts.freq_max : kDefaultSearchMaxHz; }

enum class ParseAction { run, help, version, unknown_option };

struct ParseResult {
    ParseAction action = ParseAction::run;
    std::string bad_argument;  // set for unknown_option
};

// Stops at the first --help, -h, --version or bad argument, so later
// arguments are never looked at.
ParseResult parse_options(int argc, const char* const* argv, Options& opts);
