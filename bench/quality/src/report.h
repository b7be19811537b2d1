#pragma once
// Turns decoded files into the benchmark's figures: per-file scores, cells
// pooled by condition, speed and SNR, the printed table, CSV and plot data.
#include <string>
#include <vector>

#include "manifest.h"
#include "text_score.h"

namespace quality {

struct FileResult {
    ManifestRow row;
    std::string hypothesis;
    bool decoder_ok = false;  // exited with status 0 in time
    double cpu_s = 0.0;
    ErrorCount chars;
    ErrorCount words;
};

FileResult score_file(const ManifestRow& row, const std::string& hypothesis, bool decoder_ok, double cpu_s);

// Several files pooled: error rates are total edits over total reference
// length, so long files weigh more than short ones.
struct Cell {
    size_t files = 0;
    size_t failures = 0;
    ErrorCount chars;
    ErrorCount words;
    double audio_s = 0.0;
    double cpu_s = 0.0;

    void add(const FileResult& result);
};

// Wildcards for Report::pooled.
constexpr int ANY_WPM = -1;
constexpr double ANY_SNR = 1e9;

class Report {
public:
    explicit Report(std::vector<FileResult> results) : results_(std::move(results)) {}

    std::string table(const std::string& title) const;
    std::string csv() const;        // one line per cell
    std::string files_csv() const;  // one line per file
    std::string plot_data() const;  // SNR, then CER % of each condition pooled over speeds

private:
    // snr_db may be ANY_SNR; min_snr_db then limits the SNRs pooled.
    Cell pooled(const std::string& section, const std::string& condition, int wpm, double snr_db,
                double min_snr_db = -ANY_SNR) const;
    std::vector<std::string> conditions(const std::string& section) const;
    std::vector<int> speeds() const;
    std::vector<double> snrs(const std::string& section) const;

    std::vector<FileResult> results_;
};

}  // namespace quality
