// dahq_gen: makes CW test recordings with exactly known text.
//   dahq_gen corpus --out DIR [--seed N] [--smoke] [--chars N] [--files-per-cell N]
//                   [--lead-in-s S] [--jobs N] [--manifest-only | --id N]
//   dahq_gen contacts --out DIR [--seed N] [--contacts N] [--speed-changes N] [--chars N]
//                     [--jobs N] [--manifest-only | --id N]
//   dahq_gen render --out FILE --over WPM:TEXT [--over WPM:TEXT ...] [options]
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "contacts.h"
#include "corpus.h"
#include "manifest.h"
#include "recording.h"

using namespace quality;

namespace {

// Inclusive upper limit for --lead-in-s. run_corpus rejects a larger value instead of clamping it,
// and prints this limit as an int in the message, so it should stay a whole number.
constexpr double MAX_LEAD_IN_S = 600.0;

const char* const USAGE =
    "Usage:\n"
    "  dahq_gen corpus --out DIR [--seed N] [--smoke] [--chars N] [--files-per-cell N]\n"
    "                  [--lead-in-s S] [--jobs N] [--manifest-only | --id N]\n"
    "    writes DIR/manifest.tsv and DIR/NNNN.wav; --manifest-only writes only the\n"
    "    manifest, --id N only recording N (the runner renders files one by one);\n"
    "    --lead-in-s: noise only before each file's first element (default 1)\n"
    "  dahq_gen contacts --out DIR [--seed N] [--contacts N] [--speed-changes N] [--chars N]\n"
    "                    [--jobs N] [--manifest-only | --id N]\n"
    "    the same for contacts of two or three stations (default 12) and senders\n"
    "    changing speed within an over (default 6 of each kind), at +10 to -6 dB,\n"
    "    8000 and 48000 Hz\n"
    "  dahq_gen render --out FILE --over WPM:TEXT [--over WPM:TEXT ...] [options]\n"
    "render options:\n"
    "  --transcript FILE     write the exact text sent\n"
    "  --seed N              noise, fading phase and interferer (default 1)\n"
    "  --freq HZ             tone (default 800)\n"
    "  --snr DB              tone power over noise in 2500 Hz (default 10)\n"
    "  --no-noise            no noise at all\n"
    "  --fade-db DB          fading depth (default 0, none)\n"
    "  --fade-period-s S     fading cycle (default 10)\n"
    "  --drift-hz-per-s R    linear tone drift (default 0)\n"
    "  --qrm-offset-hz HZ    add an interfering station at this offset\n"
    "  --qrm-db DB           its level relative to the wanted signal (default 0)\n"
    "  --qrm-wpm W           its speed (default the first over's)\n"
    "  --dah-ratio R         dah length in dots (default 3)\n"
    "  --element-jitter F    hand-keying spread of marks, fraction (default 0)\n"
    "  --gap-jitter F        hand-keying spread of spaces, fraction (default 0)\n"
    "  --farnsworth-wpm C    character speed for Farnsworth spacing\n"
    "  --rise-ms MS          raised-cosine edge (default 5)\n"
    "  --over-gap-s S        pause between overs (default 1.5)\n"
    "  --rate HZ             sample rate (default 8000)\n"
    "  --encoding E          u8, s16, s32 or f32 (default s16)\n"
    "  --channels N          1 or 2 (default 1)\n";

// Marks a mistake on the command line, as opposed to a failure while working. main prints the
// usage text after the message for this type only. Because it derives from std::runtime_error, its
// handler must stay ahead of the std::exception one.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The whole text has to be consumed: for "12x" strtod stops at the x, so *end is not the
// terminator and the value is refused. Empty text needs its own test, since there end already
// points at the terminator. strtod also reads "inf" and "nan", so range checks are left to the
// callers.
double to_number(const std::string& option, const std::string& text) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0') throw UsageError("option " + option + " needs a number, got '" + text + "'");
    return value;
}

// Reads "--name value" and "--flag" options into a map, in order.
std::multimap<std::string, std::string> parse_options(int argc, char** argv, const std::vector<std::string>& flags) {
    // A multimap sorts by name but keeps entries of equal name in insertion order, which is what
    // keeps several --over options in the order they were typed.
    std::multimap<std::string, std::string> options;
    // argv[1] is the command, so options start at 2.
    for (int i = 2; i < argc; ++i) {
        const std::string name = argv[i];
        if (name.rfind("--", 0) != 0) throw UsageError("unexpected argument " + name);
        bool is_flag = false;
        for (const std::string& flag : flags) is_flag = is_flag || flag == name;
        if (is_flag) {
            options.emplace(name, "");
        } else {
            if (i + 1 >= argc) throw UsageError("option " + name + " needs a value");
            // The next argument is taken as it stands, even with a leading dash, so
            // "--qrm-offset-hz -120" works. Whether the name exists is not tested here;
            // check_known does that for each command.
            options.emplace(name, argv[++i]);
        }
    }
    return options;
}

// Typed access to the parsed options. Conversion happens when an option is asked for, so a
// malformed number raises UsageError only once a command reads it. main builds it by brace
// initialisation from the map, which needs it to remain an aggregate.
struct OptionReader {
    std::multimap<std::string, std::string> options;

    bool has(const std::string& name) const { return options.count(name) > 0; }
    std::string text(const std::string& name, const std::string& fallback) const {
        // find may return any one of several entries with the same name, so an option that may
        // repeat has to be read with equal_range, as run_render does for --over.
        const auto it = options.find(name);
        return it == options.end() ? fallback : it->second;
    }
    double number(const std::string& name, double fallback) const {
        return has(name) ? to_number(name, text(name, "")) : fallback;
    }
    // strtoull would turn "-1" into the largest 64-bit value, hence the test for a leading '-'. It
    // reports overflow only through errno, which has to be cleared first because a successful call
    // leaves an old error in place.
    uint64_t whole(const std::string& name, uint64_t fallback) const {
        if (!has(name)) return fallback;
        const std::string value = text(name, "");
        char* end = nullptr;
        errno = 0;
        const unsigned long long parsed = std::strtoull(value.c_str(), &end, 10);
        if (value.empty() || value[0] == '-' || *end != '\0' || errno != 0)
            throw UsageError("option " + name + " needs a whole number, got '" + value + "'");
        return parsed;
    }
    // Called first by each command, so a mistyped option name stops the run instead of silently
    // leaving a default in force.
    void check_known(const std::vector<std::string>& known) const {
        for (const auto& [name, value] : options) {
            bool found = false;
            for (const std::string& k : known) found = found || k == name;
            if (!found) throw UsageError("unknown option " + name);
        }
    }
};

ManifestRow manifest_row(const CorpusItem& item, const std::string& file, double duration_s) {
    ManifestRow row;
    row.id = item.id;
    row.section = item.section;
    row.condition = item.condition;
    row.wpm = item.wpm;
    row.snr_db = item.snr_db;
    row.format = format_label(item.plan.format);
    row.tone_hz = item.plan.tone.tone_hz;
    row.duration_s = duration_s;
    row.file = file;
    row.text = reference_text(item.plan);
    return row;
}

// The width is a minimum: 7 gives "0007.wav" and 12345 gives "12345.wav". Manifest rows and --id
// runs both take their names from here, so a recording rendered singly matches its manifest entry.
std::string recording_name(int id) {
    char name[32];
    std::snprintf(name, sizeof name, "%04d.wav", id);
    return name;
}

// Writes the planned recordings and their manifest, or only the manifest,
// or only the recording --id names.
int write_items(const OptionReader& opts, const std::vector<CorpusItem>& items) {
    if (!opts.has("--out")) throw UsageError("needs --out DIR");
    if (opts.has("--manifest-only") && opts.has("--id")) throw UsageError("--manifest-only and --id exclude each other");
    const std::string dir = opts.text("--out", "");
    // Clamped to 1 to 64: with 0 jobs no worker would start, and a manifest would be written
    // without any recordings.
    const auto jobs = static_cast<unsigned>(std::clamp<uint64_t>(opts.whole("--jobs", 2), 1, 64));

    // The full plan has been built before this point, so recording N gets the same seed and
    // settings as in a complete run with the same options. Both planners set an item's id to its
    // position in the list, which is why the id can serve as the index. No manifest is written
    // here.
    if (opts.has("--id")) {
        const uint64_t id = opts.whole("--id", 0);
        if (id >= items.size()) throw UsageError("--id must be below " + std::to_string(items.size()));
        const CorpusItem& item = items[id];
        write_recording(dir + "/" + recording_name(item.id), item.plan, render_recording(item.plan));
        return 0;
    }

    // Durations follow from the keying alone, so the manifest needs no audio.
    std::vector<ManifestRow> rows;
    // rows[i] belongs to items[i]. The workers rely on that pairing and only read both vectors,
    // which are complete before the first thread starts.
    for (const CorpusItem& item : items)
        rows.push_back(manifest_row(item, recording_name(item.id), timeline_duration_s(wanted_timeline(item.plan))));

    if (!opts.has("--manifest-only")) {
        // next++ hands each index to exactly one worker. Which thread renders an item does not
        // affect its plan, as every plan carries its own seed.
        std::atomic<size_t> next{0};
        std::exception_ptr failure;
        std::atomic<bool> failed{false};
        auto worker = [&] {
            for (size_t i = next++; i < items.size() && !failed; i = next++) {
                try {
                    write_recording(dir + "/" + rows[i].file, items[i].plan, render_recording(items[i].plan));
                } catch (...) {
                    // An exception leaving a thread function would end the process, so it is kept
                    // for the main thread. exchange returns the previous value, so only the first
                    // failing worker stores its exception; the others finish their current file
                    // and stop. failure needs no lock because it is read only after the joins.
                    if (!failed.exchange(true)) failure = std::current_exception();
                }
            }
        };
        std::vector<std::thread> threads;
        for (unsigned t = 0; t < jobs; ++t) threads.emplace_back(worker);
        for (std::thread& thread : threads) thread.join();
        if (failure) std::rethrow_exception(failure);
    }

    // Written last, so a manifest on disk never describes recordings that
    // failed to render.
    const std::string path = dir + "/manifest.tsv";
    std::ofstream out(path);
    write_manifest(out, rows);
    // Closing flushes the buffer, so a full disk may show up only now. The stream state is
    // therefore tested after close, which also catches a failed open or write.
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path);
    std::fprintf(stderr, "%zu recordings planned in %s\n", rows.size(), dir.c_str());
    return 0;
}

int run_corpus(const OptionReader& opts) {
    opts.check_known({"--out", "--seed", "--smoke", "--chars", "--files-per-cell", "--lead-in-s", "--jobs",
                      "--manifest-only", "--id"});
    CorpusOptions corpus;
    corpus.seed = opts.whole("--seed", 1);
    corpus.smoke = opts.has("--smoke");
    // Counts outside the range are pulled to the nearest limit without a message. With the
    // defaults the plan holds 3750 recordings: 3510 in the grid (10 conditions, 9 speeds, 13 SNRs,
    // 3 copies) and 240 for the formats.
    corpus.min_chars = std::clamp<uint64_t>(opts.whole("--chars", 30), 1, 10000);
    corpus.files_per_cell = static_cast<int>(std::clamp<uint64_t>(opts.whole("--files-per-cell", 3), 1, 100));
    corpus.lead_in_s = opts.number("--lead-in-s", corpus.lead_in_s);
    // Written as a negated range test so that "nan", for which every comparison is false, is
    // rejected too.
    if (!(corpus.lead_in_s >= 0.0 && corpus.lead_in_s <= MAX_LEAD_IN_S))
        throw UsageError("--lead-in-s must lie between 0 and " + std::to_string(int(MAX_LEAD_IN_S)));
    return write_items(opts, plan_corpus(corpus));
}

int run_contacts(const OptionReader& opts) {
    opts.check_known({"--out", "--seed", "--contacts", "--speed-changes", "--chars", "--jobs", "--manifest-only", "--id"});
    ContactOptions contacts;
    contacts.seed = opts.whole("--seed", 1);
    // Zero is allowed and leaves the sections empty; the 4 example recordings remain. Each contact
    // or speed change yields 12 recordings (2 rates, 6 SNRs), and contacts count twice, as "qso"
    // and "solo", so the defaults give 288 + 144 + 4 = 436.
    contacts.contacts = static_cast<int>(std::min<uint64_t>(opts.whole("--contacts", 12), 99));
    contacts.speed_changes = static_cast<int>(std::min<uint64_t>(opts.whole("--speed-changes", 6), 99));
    contacts.min_chars = std::clamp<uint64_t>(opts.whole("--chars", 30), 1, 10000);
    return write_items(opts, plan_contacts(contacts));
}

// Splits at the first colon only, so the text may contain more: "25:CQ 12:30" is 25 WPM and "CQ
// 12:30".
Over parse_over(const std::string& value) {
    const size_t colon = value.find(':');
    if (colon == std::string::npos) throw UsageError("--over needs WPM:TEXT, got '" + value + "'");
    Over over;
    over.keying.wpm = to_number("--over", value.substr(0, colon));
    if (over.keying.wpm <= 0) throw UsageError("--over speed must be positive");
    over.text = value.substr(colon + 1);
    return over;
}

int run_render(const OptionReader& opts) {
    opts.check_known({"--out", "--transcript", "--over", "--seed", "--freq", "--snr", "--no-noise", "--fade-db",
                      "--fade-period-s", "--drift-hz-per-s", "--qrm-offset-hz", "--qrm-db", "--qrm-wpm",
                      "--dah-ratio", "--element-jitter", "--gap-jitter", "--farnsworth-wpm", "--rise-ms",
                      "--over-gap-s", "--rate", "--encoding", "--channels"});
    if (!opts.has("--out")) throw UsageError("render needs --out FILE");
    RecordingPlan plan;
    const auto overs = opts.options.equal_range("--over");
    for (auto it = overs.first; it != overs.second; ++it) plan.overs.push_back(parse_over(it->second));
    if (plan.overs.empty()) throw UsageError("render needs at least one --over WPM:TEXT");
    // Only speed and text belong to a single over; these keying options apply to all of them
    // alike.
    for (Over& over : plan.overs) {
        over.keying.dah_ratio = opts.number("--dah-ratio", 3.0);
        over.keying.element_jitter = opts.number("--element-jitter", 0.0);
        over.keying.gap_jitter = opts.number("--gap-jitter", 0.0);
        over.keying.char_wpm = opts.number("--farnsworth-wpm", 0.0);
    }
    plan.seed = opts.whole("--seed", 1);
    plan.tone.tone_hz = opts.number("--freq", 800.0);
    plan.snr_db = opts.number("--snr", 10.0);
    plan.add_noise = !opts.has("--no-noise");
    plan.tone.fading.depth_db = opts.number("--fade-db", 0.0);
    plan.tone.fading.period_s = opts.number("--fade-period-s", 10.0);
    plan.tone.drift_hz_per_s = opts.number("--drift-hz-per-s", 0.0);
    // The offset option alone switches the interferer on; --qrm-db and --qrm-wpm without it only
    // fill in unused settings. The speed default reads the first over, so the check for an empty
    // list must come earlier.
    plan.has_interferer = opts.has("--qrm-offset-hz");
    plan.interferer.offset_hz = opts.number("--qrm-offset-hz", 0.0);
    plan.interferer.level_db = opts.number("--qrm-db", 0.0);
    plan.interferer.keying.wpm = opts.number("--qrm-wpm", plan.overs.front().keying.wpm);
    plan.rise_ms = opts.number("--rise-ms", 5.0);
    plan.over_gap_s = opts.number("--over-gap-s", 1.5);
    // Limited while still 64 bits wide, since narrowing first would wrap 4294975296 to 8000.
    plan.format.sample_rate_hz = static_cast<unsigned>(std::min<uint64_t>(opts.whole("--rate", 8000), 384000));
    plan.format.encoding = parse_encoding(opts.text("--encoding", "s16"));
    // Capped at 3, not 2, so a request for 5 channels does not quietly become stereo.
    plan.format.channels = static_cast<unsigned>(std::min<uint64_t>(opts.whole("--channels", 1), 3));
    if (plan.format.sample_rate_hz < 1000) throw UsageError("--rate must be at least 1000 Hz");
    // The period matters only when there is fading, so 0 is accepted at the default depth of 0.
    if (plan.tone.fading.depth_db > 0.0 && plan.tone.fading.period_s <= 0.0)
        throw UsageError("--fade-period-s must be positive");

    const Recording recording = render_recording(plan);
    write_recording(opts.text("--out", ""), plan, recording);
    if (opts.has("--transcript")) {
        const std::string path = opts.text("--transcript", "");
        std::ofstream out(path);
        out << reference_text(plan) << '\n';
        out.close();
        if (!out) throw std::runtime_error("cannot write " + path);
    }
    std::fprintf(stderr, "%.1f s of audio\n", recording.duration_s);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const std::string command = argc > 1 ? argv[1] : "";
        // The list names the options that take no value; any other consumes the argument after it.
        // A new flag must be added both here and to the command's check_known list.
        if (command == "corpus") return run_corpus({parse_options(argc, argv, {"--smoke", "--manifest-only"})});
        if (command == "contacts")
            return run_contacts({parse_options(argc, argv, {"--manifest-only"})});
        if (command == "render") return run_render({parse_options(argc, argv, {"--no-noise"})});
        if (command == "--help" || command == "-h") {
            std::fputs(USAGE, stdout);
            return 0;
        }
        throw UsageError(command.empty() ? "no command given" : "unknown command " + command);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "dahq_gen: %s\n%s", e.what(), USAGE);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "dahq_gen: %s\n", e.what());
    }
    // Reached only after a caught exception; the successful paths return from inside the try
    // block.
    return 1;
}
