/*
 * Turns the command line into Options by looking each argument up in two tables, one for plain
 * switches and one for options that take a value. The tables hold pointers to members, so a new
 * option of either kind needs a row and no parsing code. Arguments are handled left to right and
 * written straight into opts, so a repeated option keeps its last value, and an early return
 * leaves the earlier ones applied.
 */
#include "options.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// Both conversions take the leading number and ignore the rest; text without
// a number gives 0. No range is enforced.
void set_float(Options& opts, float Options::*field, const char* text)
{
    // "700Hz" gives 700 and "abc" gives 0.
    opts.*field = static_cast<float>(std::strtod(text, nullptr));
}

// strtol saturates on overflow; clamping again keeps the narrowing defined.
void set_int(Options& opts, int32_t Options::*field, const char* text)
{
    const long value = std::strtol(text, nullptr, 10);
    // Where long has 64 bits, 3000000000 is stored as 2147483647.
    opts.*field = value > INT32_MAX ? INT32_MAX
                  : value < INT32_MIN ? INT32_MIN
                                      : static_cast<int32_t>(value);
}

void set_text(Options& opts, std::string Options::*field, const char* text)
{
    opts.*field = text;
}

struct Flag {
    const char* name;
    bool Options::*field;
    bool value = true;
};

// --soft and --hard write opposite values to the same field, so whichever comes last wins.
const Flag kFlags[] = {
    {"--list-devices", &Options::list_devices}, {"--stdin", &Options::use_stdin},
    {"--no-afc", &Options::no_afc},             {"--timestamps", &Options::timestamps},
    {"--elements", &Options::elements},         {"--json", &Options::json},
    {"--status", &Options::status},
    {"--fading-envelope", &Options::fading_envelope},
    {"--matched-bandwidth", &Options::matched_bandwidth},
    {"--soft", &Options::soft},
    {"--hard", &Options::soft, false},
    {"--provisional", &Options::provisional},
};

// One row per option that takes a value; exactly one of the fields is set.
struct ValueOption {
    const char* name;
    std::string Options::*text;
    float Options::*real;
    int32_t Options::*integer;
};

// The parser tests text, then real, and otherwise uses integer unchecked, so a row must fill the
// column that fits its field's type.
const ValueOption kValueOptions[] = {
    {"--file", &Options::file, nullptr, nullptr},
    {"--device", &Options::device, nullptr, nullptr},
    {"--log", &Options::log, nullptr, nullptr},
    {"--udp", &Options::udp, nullptr, nullptr},
    {"--freq", nullptr, &Options::freq, nullptr},
    {"--squelch", nullptr, &Options::squelch, nullptr},
    {"--wpm", nullptr, nullptr, &Options::wpm},
    {"--wpm-max", nullptr, nullptr, &Options::wpm_max},
    {"--freq-min", nullptr, &Options::freq_min, nullptr},
    {"--freq-max", nullptr, &Options::freq_max, nullptr},
};

bool is(const char* arg, const char* name)
{
    return std::strcmp(arg, name) == 0;
}

}  // namespace

ParseResult parse_options(int argc, const char* const* argv, Options& opts)
{
    ParseResult result;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // Help and version end the parse at once, so nothing after them is examined, but an
        // unknown option ahead of them is reported first.
        if (is(arg, "--help") || is(arg, "-h")) {
            result.action = ParseAction::help;
            return result;
        }
        if (is(arg, "--version")) {
            result.action = ParseAction::version;
            return result;
        }

        bool matched = parse_all_option(argc, argv, i, opts.all);
        for (const Flag& flag : kFlags) {
            if (is(arg, flag.name)) {
                opts.*flag.field = flag.value;
                matched = true;
            }
        }
        // A value option given as the last argument counts as unrecognised.
        for (const ValueOption& option : kValueOptions) {
            // Once an option has matched, the remaining rows are skipped, so no second value is
            // consumed for the same argument.
            if (matched || i + 1 >= argc || !is(arg, option.name))
                continue;
            // Advancing i keeps the outer loop from reading the value as an option. The value is
            // taken whatever it looks like: "--freq-min -5" stores -5, which main then rejects
            // with its range message.
            const char* value = argv[++i];
            if (option.text)
                set_text(opts, option.text, value);
            else if (option.real)
                set_float(opts, option.real, value);
            else
                set_int(opts, option.integer, value);
            matched = true;
        }
        if (!matched) {
            result.action = ParseAction::unknown_option;
            result.bad_argument = arg;
            return result;
        }
    }
    return result;
}
