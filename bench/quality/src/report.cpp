/*
 * Scores decoded files against their reference texts and sums them into cells, from which the
 * printed table, the cell CSV and the plot data are written. The axes of each output are collected
 * from the results themselves, and every cell is then pooled by a fresh pass over the stored
 * results, so nothing is cached and no call order is needed. Sections named "grid" and "format"
 * get their own blocks; other sections show up only in the totals and the per-file listing.
 */
#include "report.h"

#include <algorithm>
#include <cstdio>
#include <functional>

namespace quality {

namespace {

// Lowest SNR admitted to the speed comparison in table() and csv(); a file at exactly 5 dB is
// included.
constexpr double GOOD_SNR_DB = 5.0;

// The pattern must hold exactly one floating-point conversion, since value is passed on as a
// double. Output beyond 63 characters is cut off.
std::string format(const char* pattern, double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, pattern, value);
    return buf;
}

// Left-aligned in a column of the given width (longer text is kept whole).
std::string padded(const std::string& text, size_t width) {
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

std::string right_aligned(const std::string& text, size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// An empty cell prints a dash, so it can't be mistaken for an error rate of zero. Both forms take
// six characters, matching the header columns: a rate of 0.125 prints as 12.5 after two blanks.
std::string percent_cell(const ErrorCount& count, size_t files) {
    return files == 0 ? "     -" : format("%6.1f", 100.0 * count.rate());
}

// Doubles embedded quotes, as CSV requires, and wraps the whole text, so commas stay inside one
// field.
std::string csv_quoted(const std::string& text) {
    std::string out = "\"";
    for (char ch : text) {
        if (ch == '"') out += '"';
        out += ch;
    }
    return out + "\"";
}

// Zero CPU time gives n/a instead of a division by zero; 600 s of audio in 4 CPU seconds prints
// 150.
std::string speed_text(const Cell& cell) {
    return cell.cpu_s > 0.0 ? format("%.0f", cell.audio_s / cell.cpu_s) : std::string("n/a");
}

std::string snr_label(double snr_db) { return format("%+.0f", snr_db); }

// The linear search keeps values in the order first seen, which conditions() relies on; a sorted
// set would lose it.
template <typename T>
void add_unique(std::vector<T>& list, const T& value) {
    if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

}  // namespace

// The hypothesis is stored normalised for the per-file listing, while both error counters receive
// it as decoded. A failed run is scored like any other, on whatever text it left.
FileResult score_file(const ManifestRow& row, const std::string& hypothesis, bool decoder_ok, double cpu_s) {
    FileResult result;
    result.row = row;
    result.hypothesis = normalise_text(hypothesis);
    result.decoder_ok = decoder_ok;
    result.cpu_s = cpu_s;
    result.chars = char_errors(row.text, hypothesis);
    result.words = word_errors(row.text, hypothesis);
    return result;
}

// Adding counts instead of averaging rates matters: 5 edits in 10 characters and 5 in 90 pool to
// 10 %, not to the mean of 50 % and 5.6 %. Failed files enter every sum too, so they stay in the
// error rate.
void Cell::add(const FileResult& result) {
    ++files;
    if (!result.decoder_ok) ++failures;
    chars.add(result.chars);
    words.add(result.words);
    audio_s += result.row.duration_s;
    cpu_s += result.cpu_s;
}

// Empty strings, ANY_WPM and ANY_SNR each switch off their own filter; the remaining filters must
// all match. Without a match the cell comes back with files at 0, which percent_cell, csv() and
// plot_data() check for.
Cell Report::pooled(const std::string& section, const std::string& condition, int wpm, double snr_db,
                    double min_snr_db) const {
    Cell cell;
    for (const FileResult& result : results_) {
        const ManifestRow& row = result.row;
        if (!section.empty() && row.section != section) continue;
        if (!condition.empty() && row.condition != condition) continue;
        if (wpm != ANY_WPM && row.wpm != wpm) continue;
        // Exact comparison of doubles works because the SNRs asked for were taken from these same
        // rows by snrs(), with no arithmetic in between.
        if (snr_db != ANY_SNR && row.snr_db != snr_db) continue;
        if (row.snr_db < min_snr_db) continue;
        cell.add(result);
    }
    return cell;
}

// Orders follow the manifest, which lists conditions, speeds and SNRs in
// the order the corpus was planned.
std::vector<std::string> Report::conditions(const std::string& section) const {
    std::vector<std::string> list;
    for (const FileResult& result : results_)
        if (result.row.section == section) add_unique(list, result.row.condition);
    return list;
}

std::vector<int> Report::speeds() const {
    std::vector<int> list;
    for (const FileResult& result : results_)
        if (result.row.section == "grid") add_unique(list, result.row.wpm);
    std::sort(list.begin(), list.end());
    return list;
}

// Highest SNR first, so the tables read from easy to hard reception.
std::vector<double> Report::snrs(const std::string& section) const {
    std::vector<double> list;
    for (const FileResult& result : results_)
        if (result.row.section == section) add_unique(list, result.row.snr_db);
    std::sort(list.begin(), list.end(), std::greater<double>());
    return list;
}

// grid_snrs is collected once and drives both the headers and the cells of the grid blocks, so the
// columns line up. The layout block has its own SNR list and is left out when there are no format
// rows.
std::string Report::table(const std::string& title) const {
    std::string out = title + "\n";
    const std::vector<double> grid_snrs = snrs("grid");
    // Each SNR column is six wide, like percent_cell, and first must be as wide as the row labels
    // below it: 15 characters for the grid, 18 for the layouts.
    auto snr_header = [&](const std::string& first, const std::vector<double>& list) {
        std::string line = first;
        for (double snr_db : list) line += right_aligned(snr_label(snr_db), 6);
        return line + "   all\n";
    };

    out += "\nCER % by SNR (dB, tone power over noise in 2500 Hz), condition and speed\n";
    out += snr_header("condition   wpm", grid_snrs);
    for (const std::string& condition : conditions("grid")) {
        auto row = [&](int wpm, const std::string& label) {
            std::string line = padded(condition, 10) + " " + label;
            for (double snr_db : grid_snrs) {
                const Cell cell = pooled("grid", condition, wpm, snr_db);
                line += percent_cell(cell.chars, cell.files);
            }
            // Pooled afresh from the files, not averaged from the cells on this line, so it stays
            // weighted by text length.
            const Cell all = pooled("grid", condition, wpm, ANY_SNR);
            return line + percent_cell(all.chars, all.files) + "\n";
        };
        for (int wpm : speeds()) out += row(wpm, format("%4.0f", wpm));
        out += row(ANY_WPM, " all");
    }

    auto summary = [&](const char* heading, bool words) {
        out += std::string("\n") + heading + "\n" + snr_header("condition      ", grid_snrs);
        for (const std::string& condition : conditions("grid")) {
            std::string line = padded(condition, 15);
            for (double snr_db : grid_snrs) {
                const Cell cell = pooled("grid", condition, ANY_WPM, snr_db);
                line += percent_cell(words ? cell.words : cell.chars, cell.files);
            }
            const Cell all = pooled("grid", condition, ANY_WPM, ANY_SNR);
            out += line + percent_cell(words ? all.words : all.chars, all.files) + "\n";
        }
    };
    summary("CER % by SNR, all speeds pooled", false);
    summary("WER % by SNR, all speeds pooled", true);

    // Speed on its own, where noise does not dominate.
    out += "\nCER % by speed (WPM), SNR " + snr_label(GOOD_SNR_DB) + " dB and above pooled\ncondition      ";
    for (int wpm : speeds()) out += right_aligned(std::to_string(wpm), 6);
    out += "\n";
    for (const std::string& condition : conditions("grid")) {
        std::string line = padded(condition, 15);
        for (int wpm : speeds()) {
            // ANY_SNR turns off the exact match and leaves the floor to do the work: files at 10
            // and 5 dB are pooled, one at 0 dB is not.
            const Cell cell = pooled("grid", condition, wpm, ANY_SNR, GOOD_SNR_DB);
            line += percent_cell(cell.chars, cell.files);
        }
        out += line + "\n";
    }

    const std::vector<std::string> formats = conditions("format");
    if (!formats.empty()) {
        const std::vector<double> format_snrs = snrs("format");
        // The speed column shows what reading and resampling each layout costs.
        std::string header = snr_header("layout            ", format_snrs);
        // The header already ends in a newline; inserting one place before its end keeps the extra
        // heading on the same line.
        header.insert(header.size() - 1, "  audio s per CPU s");
        int layout_wpm = 0;
        // The last format row sets the speed in the heading, which presumes that the layouts share
        // one speed.
        for (const FileResult& result : results_)
            if (result.row.section == "format") layout_wpm = result.row.wpm;
        out += "\nCER % by WAV layout (" + std::to_string(layout_wpm) + " WPM, plain keying)\n" + header;
        for (const std::string& label : formats) {
            std::string line = padded(label, 18);
            for (double snr_db : format_snrs) {
                const Cell cell = pooled("format", label, ANY_WPM, snr_db);
                line += percent_cell(cell.chars, cell.files);
            }
            const Cell all = pooled("format", label, ANY_WPM, ANY_SNR);
            out += line + percent_cell(all.chars, all.files) + right_aligned(speed_text(all), 20) + "\n";
        }
    }

    const Cell total = pooled("", "", ANY_WPM, ANY_SNR);
    out += "\nFiles: " + std::to_string(total.files) + ", decoder failures (non-zero exit or time-out): " +
           std::to_string(total.failures) + "\n";
    if (total.failures > 0) {
        std::string ids;
        for (const FileResult& result : results_)
            if (!result.decoder_ok) ids += (ids.empty() ? "" : " ") + std::to_string(result.row.id);
        out += "Failed recordings (manifest id): " + ids + "\n";
    }
    out += "Decoding speed: " + speed_text(total) +
           " s of audio per CPU second (" + format("%.0f", total.audio_s) + " s of audio, " +
           format("%.2f", total.cpu_s) + " CPU s)\n";
    return out;
}

// The lines overlap: a file counted under its own SNR is counted again in the pooled lines, so
// summing a column counts files more than once.
std::string Report::csv() const {
    std::string out = "section,condition,wpm,snr_db,files,failures,ref_chars,char_edits,cer,ref_words,word_edits,wer,"
                      "audio_s,cpu_s\n";
    // snr_db is a value, "all", or ">=N" for the speed table's SNR floor.
    auto line = [&](const std::string& section, const std::string& condition, int wpm, double snr_db,
                    double min_snr_db = -ANY_SNR) {
        // An empty section name makes pooled() accept every section, which is what the total line
        // needs.
        const Cell cell = pooled(section == "total" ? "" : section, condition, wpm, snr_db, min_snr_db);
        // Combinations without files produce no line here, where table() prints a dash.
        if (cell.files == 0) return;
        // The exact SNR is tested first. ANY_SNR with a floor of 5 gives ">=5"; with the default
        // floor it gives "all".
        const std::string snr_field = snr_db != ANY_SNR      ? format("%.0f", snr_db)
                                      : min_snr_db > -ANY_SNR ? format(">=%.0f", min_snr_db)
                                                              : std::string("all");
        out += section + "," + condition + "," + (wpm == ANY_WPM ? "all" : std::to_string(wpm)) + "," + snr_field +
               "," +
               std::to_string(cell.files) + "," + std::to_string(cell.failures) + "," +
               std::to_string(cell.chars.reference_length) + "," + std::to_string(cell.chars.edits) + "," +
               format("%.4f", cell.chars.rate()) + "," + std::to_string(cell.words.reference_length) + "," +
               std::to_string(cell.words.edits) + "," + format("%.4f", cell.words.rate()) + "," +
               format("%.2f", cell.audio_s) + "," + format("%.3f", cell.cpu_s) + "\n";
    };
    for (const std::string& condition : conditions("grid")) {
        for (int wpm : speeds()) {
            for (double snr_db : snrs("grid")) line("grid", condition, wpm, snr_db);
            line("grid", condition, wpm, ANY_SNR);
            line("grid", condition, wpm, ANY_SNR, GOOD_SNR_DB);
        }
        for (double snr_db : snrs("grid")) line("grid", condition, ANY_WPM, snr_db);
        line("grid", condition, ANY_WPM, ANY_SNR);
    }
    for (const std::string& label : conditions("format")) {
        for (double snr_db : snrs("format")) line("format", label, ANY_WPM, snr_db);
        line("format", label, ANY_WPM, ANY_SNR);
    }
    line("total", "", ANY_WPM, ANY_SNR);
    return out;
}

// Error rates are fractions here, not the percentages of the printed table.
std::string Report::files_csv() const {
    std::string out = "id,section,condition,wpm,snr_db,format,tone_hz,duration_s,cpu_s,decoder_ok,cer,wer,reference,"
                      "hypothesis\n";
    for (const FileResult& r : results_)
        out += std::to_string(r.row.id) + "," + r.row.section + "," + r.row.condition + "," +
               std::to_string(r.row.wpm) + "," + format("%.0f", r.row.snr_db) + "," + r.row.format + "," +
               format("%.0f", r.row.tone_hz) + "," + format("%.2f", r.row.duration_s) + "," +
               format("%.3f", r.cpu_s) + "," + (r.decoder_ok ? "1" : "0") + "," + format("%.4f", r.chars.rate()) +
               "," + format("%.4f", r.words.rate()) + "," + csv_quoted(r.row.text) + "," + csv_quoted(r.hypothesis) +
               "\n";
    return out;
}

std::string Report::plot_data() const {
    const std::vector<std::string> names = conditions("grid");
    std::string out = "snr_db";
    // Columns are separated by blanks, so a condition name must not contain one.
    for (const std::string& name : names) out += " " + name;
    out += "\n";
    for (double snr_db : snrs("grid")) {
        out += format("%.0f", snr_db);
        for (const std::string& name : names) {
            const Cell cell = pooled("grid", name, ANY_WPM, snr_db);
            // NaN keeps the number of columns constant, so an empty cell doesn't shift later
            // conditions to the left.
            out += cell.files == 0 ? std::string(" NaN") : format(" %.2f", 100.0 * cell.chars.rate());
        }
        out += "\n";
    }
    return out;
}

}  // namespace quality
