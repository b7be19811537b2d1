#pragma once
// A benchmark band: one recording holding many stations at once, each with
// its own tone, speed, level, keying and role (calling CQ or answering),
// and the exact truth to score a multi-signal decoder's copy and spots.
#include <string>
#include <vector>

#include "rng.h"

namespace quality {

struct BandStation {
    int id = 0;
    double tone_hz = 0.0;
    double wpm = 0.0;
    double snr_db = 0.0;
    bool hand_keyed = false;
    double fade_db = 0.0;  // depth of a slow fade (QSB); 0 = steady
    double fade_period_s = 0.0;
    bool calls_cq = false;
    std::string call;
    double start_s = 0.0;
    double end_s = 0.0;
    std::string text;
};

struct BandPlan {
    double sample_rate_hz = 8000.0;
    double duration_s = 60.0;
    double lo_hz = 200.0;
    double hi_hz = 3000.0;
    int stations = 10;
    double min_snr_db = -3.0;
    double max_snr_db = 25.0;
    double fading_share = 0.0;  // stations that fade 10 dB at 0.3-1 Hz
    double hand_share = 0.3;    // stations keyed by hand
    double min_spacing_hz = 50.0;  // between any two stations' tones
    // Close pairs instead of stations placed at random: when neighbour_hz is
    // above 0, every second station sits neighbour_hz above the one before,
    // neighbour_db stronger and starting within two seconds of it, and the
    // pairs lie at least PAIR_CLEARANCE_HZ apart.
    double neighbour_hz = 0.0;
    double neighbour_db = 0.0;
    // Complex baseband: tones are offsets from the centre, lo_hz and hi_hz
    // (negative and positive) bound them.
    bool iq = false;
};

constexpr double PAIR_CLEARANCE_HZ = 150.0;

// Stations at least min_spacing_hz apart, about a third of them up to 80 Hz from a
// neighbour; 12-40 WPM; SNR uniform in the plan's range; six in ten call CQ
// (plain or contest style) with their call twice, the rest answer one of
// them; fading_share of them fade, hand_share are keyed by hand. Every
// station's text fits in the recording.
std::vector<BandStation> plan_band(const BandPlan& plan, Rng rng);

// The stations over white noise; SNR as in synth.h (tone power over the
// noise in 2500 Hz).
std::vector<float> render_band(const BandPlan& plan, const std::vector<BandStation>& stations, Rng rng);

// The same as I and Q of complex baseband, the noise complex too: the SNR
// is the complex tone's power over the complex noise's in 2500 Hz.
struct IqBand {
    std::vector<float> i;
    std::vector<float> q;
};
IqBand render_iq_band(const BandPlan& plan, const std::vector<BandStation>& stations, Rng rng);

// The station a spot of call at spot_khz stands for: one of that call within
// the spot line's rounding (one decimal of a kHz), or else, for a busted
// spot, the station nearest in frequency. correct tells which; NULL only
// when there are no stations.
const BandStation* spotted_station(const std::vector<BandStation>& stations, double dial_khz,
                                   const std::string& call, double spot_khz, bool& correct);

// Why a calling station was or was not spotted, for the breakdown of misses:
// spotted; no decoded signal near its tone; followed, but its call was not
// in the copy twice (the spot rules want two copies); copied twice and
// still not spotted.
enum class SpotOutcome { SPOTTED, NEVER_FOLLOWED, CALL_NOT_COPIED_TWICE, NOT_SPOTTED_BY_RULES };
const char* outcome_name(SpotOutcome outcome);
SpotOutcome spot_outcome(const BandStation& station, bool followed, const std::string& copy, bool spotted);

// Truth file: one tab-separated row per station, with a header row.
void write_truth(const std::string& path, const std::vector<BandStation>& stations);
std::vector<BandStation> read_truth(const std::string& path);

}  // namespace quality
