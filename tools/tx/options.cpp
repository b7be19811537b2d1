/*
 * Turns the argument vector into one ParseResult and judges whether the values in it can be used.
 * Parsing only converts text to numbers, so a caller that means to encode must pass the filled
 * Options to range_error next and go on only when the message it returns is empty. Conversion has
 * no failure path: text without a number becomes 0, which later passes as a tone but is refused as
 * a rate. The print functions write to the stream the caller picks.
 */
#include "options.h"

#include "dahdit.h"

#include <cstdio>
#include <cstdlib>

namespace dahtx {

namespace {

// Leading number only, the rest ignored, 0 without one; range_error checks the values.
float to_float(const char* s)
{
    // strtod also reads "nan" and "inf" as numbers, so both get through here.
    return static_cast<float>(std::strtod(s, nullptr));
}

int32_t to_int32(const char* s)
{
    // strtol saturates on overflow; the clamp keeps the narrowing defined.
    const long v = std::strtol(s, nullptr, 10);
    // With a 64-bit long, 3000000000 parses in full and comes back as 2147483647.
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

}  // namespace

ParseResult parse_options(int argc, char** argv)
{
    ParseResult r;
    // A reference into the result, so values read before an early return stay in it.
    Options& o = r.options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            r.action = Action::Help;
            return r;
        }
        if (arg == "--version") {
            r.action = Action::Version;
            return r;
        }
        if (arg == "--play") {
            o.play = true;
            continue;
        }
        const bool takes_value = arg == "--text" || arg == "--output" || arg == "--freq" || arg == "--wpm" ||
                                 arg == "--amp" || arg == "--rise" || arg == "--rate";
        // An option that needs a value but stands last is reported under its own name, just like
        // an unknown one.
        if (!takes_value || i + 1 >= argc) {
            r.action = Action::Unknown;
            r.unknown = arg;
            return r;
        }
        // Steps past the value so the loop does not take it for an option: in "--text --help" the
        // text is "--help".
        const char* value = argv[++i];
        if (arg == "--text")
            o.text = value;
        else if (arg == "--output")
            o.output_path = value;
        else if (arg == "--freq")
            o.freq_hz = to_float(value);
        else if (arg == "--wpm")
            o.wpm = to_int32(value);
        else if (arg == "--amp")
            o.amplitude = to_float(value);
        else if (arg == "--rise")
            o.rise_ms = to_float(value);
        else
            o.sample_rate_hz = to_float(value);
    }
    return r;
}

std::string range_error(const Options& o)
{
    // The rate is tested first because the tone limit is half of it: at 8000 Hz a tone of 4000
    // passes and 4001 is refused.
    char message[160];
    // Written as "!(in range)", so NaN is out of every range.
    if (!(o.sample_rate_hz >= MIN_RATE_HZ && o.sample_rate_hz <= MAX_RATE_HZ))
        std::snprintf(message, sizeof message, "--rate %g is outside %.0f to %.0f Hz",
                      static_cast<double>(o.sample_rate_hz), static_cast<double>(MIN_RATE_HZ),
                      static_cast<double>(MAX_RATE_HZ));
    else if (!(o.freq_hz >= 0.0f && o.freq_hz <= o.sample_rate_hz / 2.0f))
        // Above half the rate a tone folds back as a different one.
        std::snprintf(message, sizeof message, "--freq %g is outside 0 to %g Hz (half the rate)",
                      static_cast<double>(o.freq_hz), static_cast<double>(o.sample_rate_hz / 2.0f));
    else if (!(o.amplitude >= 0.0f && o.amplitude <= 1.0f))
        std::snprintf(message, sizeof message, "--amp %g is outside 0.0 to 1.0", static_cast<double>(o.amplitude));
    else
        return {};
    return message;
}

void print_usage(std::FILE* out, const char* program_name)
{
    // Entries that end in a line break leave a blank line after them, since the loop adds one
    // more.
    static const char* const lines[] = {
        "  --text <text>     Text to encode (default: read from stdin)",
        "  --output <file>   Write WAV file (default: stdout)",
        "  --play            Play through PortAudio default output device\n",
        "  --freq <hz>       Tone frequency, 0 to half the rate (default: 800)",
        "  --wpm <n>         Speed in WPM (default: 20)",
        "  --amp <n>         Amplitude 0.0–1.0 (default: 0.8)",
        "  --rise <ms>       Click-shaping rise time ms (default: 5)",
        "  --rate <hz>       Output sample rate, 1000–1000000 (default: 44100)\n",
        "  --version         Print version",
        "  --help            This help\n",
        "Examples:",
        "  echo 'CQ CQ DE W1AW' | dahtx > cq.wav",
        "  dahtx --text 'SOS' --play",
        "  dahtx --text 'HELLO' --wpm 30 --freq 600 --output hello.wav",
    };
    std::fprintf(out, "dahtx v%s — Morse code encoder\n\n", DAHTX_VERSION);
    std::fprintf(out, "Usage: %s [OPTIONS]\n\n", program_name);
    for (const char* line : lines)
        std::fprintf(out, "%s\n", line);
}

void print_version(std::FILE* out)
{
    std::fprintf(out, "dahtx %s (dahdit %s)\n", DAHTX_VERSION, dahdit_version());
}

}  // namespace dahtx
