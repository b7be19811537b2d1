/*
 * Builds a plain-text score table for a handful of recordings, with a row per clip, a mean row and
 * a count of decoder failures. clip_table turns each error count into a capped percentage before
 * adding it up, so the means are taken over capped values. Clip rows and the mean row both go
 * through line, whose widths match the header's.
 */
#include "clip_report.h"

#include <algorithm>
#include <cstdio>

namespace quality {

namespace {

double capped_percent(const ErrorCount& count) { return 100.0 * std::min(1.0, count.rate()); }

std::string line(const std::string& name, double cer, double spaceless, const char* note) {
    char buf[256];
    std::snprintf(buf, sizeof buf, "%-36s %7.1f %14.1f%s\n", name.c_str(), cer, spaceless, note);
    return buf;
}

}  // namespace

std::string clip_table(const std::vector<FileResult>& results, const std::string& title) {
    std::string out = title + "\n\nCER % per clip, capped at 100 %\n";
    char header[128];
    std::snprintf(header, sizeof header, "%-36s %7s %14s\n", "clip", "CER", "no-space CER");
    out += header;
    double cer_sum = 0.0;
    double spaceless_sum = 0.0;
    size_t failures = 0;
    for (const FileResult& result : results) {
        const double cer = capped_percent(result.chars);
        const double spaceless = capped_percent(spaceless_char_errors(result.row.text, result.hypothesis));
        cer_sum += cer;
        spaceless_sum += spaceless;
        // A failed clip is counted here but still enters both means.
        if (!result.decoder_ok) ++failures;
        out += line(result.row.condition, cer, spaceless, result.decoder_ok ? "" : "  (decoder failed)");
    }
    // At least 1, so an empty list gives means of 0.0, not 0 / 0.
    const double clips = static_cast<double>(std::max<size_t>(1, results.size()));
    out += line("mean of " + std::to_string(results.size()) + " clips", cer_sum / clips, spaceless_sum / clips, "");
    out += "Decoder failures (non-zero exit or time-out): " + std::to_string(failures) + "\n";
    return out;
}

}  // namespace quality
