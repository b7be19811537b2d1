/*
 * Writes and reads the corpus manifest as tab-separated lines under a fixed header. read_manifest
 * accepts only that exact header, splits each line with split_tabs and fills a row by position, so
 * it depends on write_manifest keeping the same column order. Bad numbers and wrong field counts
 * throw with the line number.
 */
#include "manifest.h"

#include <sstream>
#include <stdexcept>

namespace quality {

namespace {

// Column order lives in four places that must change together: this text, FIELD_COUNT, the writer
// and the f[] indexes in the reader.
constexpr const char* HEADER = "id\tsection\tcondition\twpm\tsnr_db\tformat\ttone_hz\tduration_s\tfile\ttext";
constexpr size_t FIELD_COUNT = 10;

std::vector<std::string> split_tabs(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    while (true) {
        const size_t tab = line.find('\t', start);
        // Without a further tab the count is still larger than what remains, so substr takes the
        // rest. Empty fields are kept.
        fields.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

template <typename T>
T parse_number(const std::string& field, size_t line_number) {
    std::istringstream in(field);
    T value{};
    // The eof test demands that the whole field was used: "1.5" read as int stops at the point and
    // is refused.
    if (!(in >> value) || !in.eof())
        throw std::runtime_error("manifest line " + std::to_string(line_number) + ": bad number '" + field + "'");
    return value;
}

}  // namespace

void write_manifest(std::ostream& out, const std::vector<ManifestRow>& rows) {
    out << HEADER << '\n';
    for (const ManifestRow& row : rows)
        out << row.id << '\t' << row.section << '\t' << row.condition << '\t' << row.wpm << '\t' << row.snr_db << '\t'
            << row.format << '\t' << row.tone_hz << '\t' << row.duration_s << '\t' << row.file << '\t' << row.text
            << '\n';
}

std::vector<ManifestRow> read_manifest(std::istream& in) {
    std::string line;
    if (!std::getline(in, line) || line != HEADER) throw std::runtime_error("manifest: missing or wrong header");
    std::vector<ManifestRow> rows;
    size_t line_number = 1;
    while (std::getline(in, line)) {
        ++line_number;
        if (line.empty()) continue;
        const std::vector<std::string> f = split_tabs(line);
        if (f.size() != FIELD_COUNT)
            throw std::runtime_error("manifest line " + std::to_string(line_number) + ": expected " +
                                     std::to_string(FIELD_COUNT) + " fields");
        ManifestRow row;
        row.id = parse_number<int>(f[0], line_number);
        row.section = f[1];
        row.condition = f[2];
        row.wpm = parse_number<int>(f[3], line_number);
        row.snr_db = parse_number<double>(f[4], line_number);
        row.format = f[5];
        row.tone_hz = parse_number<double>(f[6], line_number);
        row.duration_s = parse_number<double>(f[7], line_number);
        row.file = f[8];
        row.text = f[9];
        rows.push_back(row);
    }
    return rows;
}

}  // namespace quality
