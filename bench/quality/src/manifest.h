#pragma once
// The corpus manifest: one tab-separated line per file, written by the
// generator, read by the runner (tone, file) and the scorer (reference).
#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace quality {

struct ManifestRow {
    int id = 0;
    std::string section;
    std::string condition;
    int wpm = 0;
    double snr_db = 0.0;
    std::string format;
    double tone_hz = 0.0;
    double duration_s = 0.0;
    std::string file;  // relative to the manifest's folder
    std::string text;  // the exact reference text
};

void write_manifest(std::ostream& out, const std::vector<ManifestRow>& rows);

// Throws std::runtime_error naming the line for a malformed manifest.
std::vector<ManifestRow> read_manifest(std::istream& in);

}  // namespace quality
