#pragma once
// The benchmark's corpus: every condition at every speed and SNR, plus every
// WAV layout the decoder reads, each file fully determined by one seed.
#include <cstdint>
#include <string>
#include <vector>

#include "recording.h"

namespace quality {

struct CorpusItem {
    int id = 0;
    std::string section;    // "grid" (condition x speed x SNR) or "format"
    std::string condition;  // clean, hand, farnsworth, qsb, qrm, drift; or the format label
    int wpm = 0;
    double snr_db = 0.0;
    RecordingPlan plan;
};

struct CorpusOptions {
    uint64_t seed = 1;
    bool smoke = false;       // one short file per condition and per format
    size_t min_chars = 30;    // text length of each file
    int files_per_cell = 3;   // different texts, tones and noise for each grid and layout cell
    double lead_in_s = 1.0;   // noise only before the first element of every file
};

const std::vector<std::string>& grid_conditions();
const std::vector<int>& grid_speeds_wpm();
const std::vector<double>& grid_snrs_db();

std::vector<CorpusItem> plan_corpus(const CorpusOptions& options);

}  // namespace quality
