// Command line of dahtx: long options read left to right into one record.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace dahtx {

struct Options {
    std::string text;         // empty: read standard input
    std::string output_path;  // empty: standard output
    bool play = false;
    float freq_hz = 800.0f;
    int32_t wpm = 20;
    float amplitude = 0.8f;
    float rise_ms = 5.0f;
    float sample_rate_hz = 44100.0f;
};

enum class Action { Run, Help, Version, Unknown };

struct ParseResult {
    Action action = Action::Run;
    Options options;
    std::string unknown;  // the offending argument when action is Unknown
};

// Stops at the first --help, --version or unusable argument.
ParseResult parse_options(int argc, char** argv);

// Lowest and highest --rate, Hz: a WAV header must hold the byte rate, and a
// rate below this cannot carry a tone worth keying.
constexpr float MIN_RATE_HZ = 1000.0f;
constexpr float MAX_RATE_HZ = 1000000.0f;

// The message for the first value outside the ranges the usage text gives
// (rate, then tone, then amplitude; NaN and infinities are outside), or an
// empty string when all are usable.
std::string range_error(const Options& options);

void print_usage(std::FILE* out, const char* program_name);
void print_version(std::FILE* out);

}  // namespace dahtx
