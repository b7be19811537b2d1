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

void print_usage(std::FILE* out, const char* program_name);
void print_version(std::FILE* out);

}  // namespace dahtx
