// dahq_band: benchmark bands for a multi-signal decoder.
//   dahq_band gen --out PREFIX [--stations N] [--seed N] [--rate HZ] [--lo HZ] [--hi HZ]
//                 [--duration S] [--min-snr DB] [--max-snr DB] [--fading SHARE] [--iq]
//                 [--hand SHARE] [--spacing HZ] [--neighbour HZ DB]
//     writes PREFIX.wav (32-bit float; with --iq a stereo file of I and Q
//     whose tones are offsets from the centre) and PREFIX.tsv (the truth)
//   dahq_band score --dial KHZ TRUTH OUTPUT [TRUTH OUTPUT ...]
//     scores dahrx --all --json --dial KHZ output: per-station CER, and spots
//     (CQ-calling stations spotted, busted spots) by SNR; then recall by kind
//     of station, the CQ marks, and the latency to the first spot when the
//     spots carry audio time (--start-time 1970-01-01T00:00:00Z)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "band.h"
#include "text_score.h"
#include "wav_writer.h"

using namespace quality;

namespace {

const char* const USAGE =
    "Usage:\n"
    "  dahq_band gen --out PREFIX [--stations N] [--seed N] [--rate HZ] [--lo HZ] [--hi HZ]\n"
    "                [--duration S] [--min-snr DB] [--max-snr DB] [--fading SHARE] [--iq]\n"
    "                [--hand SHARE] [--spacing HZ] [--neighbour HZ DB]\n"
    "  dahq_band score --dial KHZ TRUTH OUTPUT [TRUTH OUTPUT ...]\n";

// A decoded signal this close in tone to a station is its copy.
constexpr double SAME_TONE_HZ = 20.0;
// Share of the sample rate that an I/Q band fills when no range is given: at 192000 Hz the tones
// lie between -80640 and 80640 Hz.
constexpr double IQ_USABLE_SHARE = 0.84;

// Parses the options, then plans, renders and writes the band. A repeated option takes its last
// value, and a value that is not a number reads as 0.
int generate(int argc, char** argv) {
    BandPlan plan;
    std::string out;
    unsigned long seed = 1;
    bool range_given = false;
    for (int i = 2; i < argc; ++i) {
        const std::string name = argv[i];
        // The one option without a value, so it is handled before the check that a value follows.
        if (name == "--iq") {
            plan.iq = true;
            continue;
        }
        if (i + 1 >= argc) throw std::invalid_argument(name + " needs a value");
        const char* text = argv[++i];
        const double value = std::atof(text);
        if (name == "--out") out = text;
        else if (name == "--stations") plan.stations = static_cast<int>(value);
        else if (name == "--seed") seed = std::strtoul(text, nullptr, 10);
        else if (name == "--rate") plan.sample_rate_hz = value;
        else if (name == "--lo") plan.lo_hz = value, range_given = true;
        else if (name == "--hi") plan.hi_hz = value, range_given = true;
        else if (name == "--duration") plan.duration_s = value;
        else if (name == "--min-snr") plan.min_snr_db = value;
        else if (name == "--max-snr") plan.max_snr_db = value;
        else if (name == "--fading") plan.fading_share = value;
        else if (name == "--hand") plan.hand_share = value;
        else if (name == "--spacing") plan.min_spacing_hz = value;
        else if (name == "--neighbour" && i + 1 < argc) {
            // This option takes two values. The loop has already stepped to the first, and the
            // condition above makes sure that a second exists; without one the option ends up in
            // the error below.
            plan.neighbour_hz = value;
            plan.neighbour_db = std::atof(argv[++i]);
        }
        else throw std::invalid_argument("unknown option " + name);
    }
    if (out.empty()) throw std::invalid_argument("--out is required");
    // Either of --lo and --hi is enough to switch this off; the one not given then keeps the
    // plan's default, even for I/Q.
    if (plan.iq && !range_given) {
        // The slice of an SDR but its edges, where its own filters roll off.
        plan.lo_hz = -IQ_USABLE_SHARE * plan.sample_rate_hz / 2.0;
        plan.hi_hz = IQ_USABLE_SHARE * plan.sample_rate_hz / 2.0;
    }
    // Planning and rendering draw from separate forks, so a change in how many draws one makes
    // leaves the other's stream alone.
    const Rng rng(seed);
    const std::vector<BandStation> stations = plan_band(plan, rng.fork("plan"));
    WavFormat format;
    format.sample_rate_hz = static_cast<unsigned>(plan.sample_rate_hz);
    format.encoding = SampleEncoding::F32;
    if (plan.iq) {
        format.channels = 2;
        const IqBand band = render_iq_band(plan, stations, rng.fork("render"));
        write_wav(out + ".wav", format, band.i, band.q);
    } else {
        write_wav(out + ".wav", format, render_band(plan, stations, rng.fork("render")));
    }
    write_truth(out + ".tsv", stations);
    return 0;
}

// One signal of the decoder, gathered from its character lines: the text grows by a character a
// line, while the tone is that of the latest line.
struct Decoded {
    double tone_hz = 0.0;
    std::string text;
};

struct SpotSeen {
    std::string call;
    double khz = 0.0;
    bool cq = false;
    double time_s = -1.0;  // audio time; < 0 when the spot carries none
};

// Signals are keyed by the decoder's own number, so lines of several signals may be interleaved in
// the output. Spots stay in file order.
struct Output {
    std::map<int, Decoded> signals;
    std::vector<SpotSeen> spots;
};

// Spot times below this are positions in the audio, not wall-clock times.
constexpr double AUDIO_TIME_LIMIT_S = 1e8;

// Reads the decoder's JSON lines with one pattern for characters and one for spots. A line that
// fits neither is skipped without an error.
Output read_output(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path);
    const std::regex character("\\{\"signal\":([0-9]+),\"freq\":(-?[0-9.]+),\"char\":\"(.)\".*");
    const std::regex spot("\\{\"spot\":\"DX de \\S+ +([0-9.]+) +(\\S+) (.*)\"(,\"time\":([0-9]+))?\\}");
    Output output;
    std::string line;
    std::smatch m;
    while (std::getline(in, line)) {
        if (std::regex_match(line, m, character)) {
            Decoded& d = output.signals[std::stoi(m[1].str())];
            d.tone_hz = std::stod(m[2].str());
            d.text += m[3].str();
        } else if (std::regex_match(line, m, spot)) {
            SpotSeen seen;
            seen.call = m[2].str();
            seen.khz = std::stod(m[1].str());
            // The spaces make this match CQ as a word of its own, not as part of another one.
            seen.cq = m[3].str().find(" CQ ") != std::string::npos;
            // Group 5 is the number inside the optional time field. A wall-clock time leaves
            // time_s at -1, which keeps the spot out of the latencies but not out of the counts.
            if (m[5].matched && std::stod(m[5].str()) < AUDIO_TIME_LIMIT_S) seen.time_s = std::stod(m[5].str());
            output.spots.push_back(seen);
        }
    }
    return output;
}

// The labels suit whole dB, as plan_band draws them: -1 falls in the first row and 0 in the
// second. The first and last rows are open-ended. score looks the rows up by these exact strings,
// leading space included, so both places must change together.
const char* snr_bucket(double snr_db) {
    if (snr_db < 0.0) return "-3..-1 dB";
    if (snr_db < 6.0) return " 0..+5 dB";
    if (snr_db < 12.0) return "+6..+11 dB";
    return "+12..+25 dB";
}

// Calling stations of one kind: how many, how many spotted, and how soon.
struct KindScore {
    int stations = 0;
    int spotted = 0;
    std::vector<double> latency_s;  // first right spot after the station began
    std::map<SpotOutcome, int> outcomes;
};

// The busted spots listed after the tables, enough to see what they are.
constexpr size_t BUSTS_LISTED = 20;

// Takes the nearest rank without interpolating: of four sorted values, p = 0.5 gives index 2 and p
// = 0.9 index 3. The vector is a copy because it gets sorted. No values give -1, which score
// prints as n/a.
double percentile(std::vector<double> values, double p) {
    if (values.empty()) return -1.0;
    std::sort(values.begin(), values.end());
    return values[static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5)];
}

// SNR in 500 Hz, the bandwidth spotting networks quote, is 7 dB above the
// generator's 2500 Hz figure.
constexpr double SNR_500_OVER_2500_DB = 6.99;

// Stations with a neighbour this close are scored again by how strong
// that neighbour is: a close pair copied is one where each reads at 10 %.
constexpr double NEIGHBOUR_HZ = 80.0;
constexpr double READABLE_CER = 0.10;

struct NeighbourScore {
    ErrorCount cer;
    int stations = 0;
    int readable = 0;
};

// The row of a station beside its nearest neighbour, or NULL when it has none close.
const char* neighbour_row(const std::vector<BandStation>& stations, const BandStation& s) {
    // s is told apart from the others by address, so it must be an element of stations and not a
    // copy, or it would be its own nearest neighbour.
    const BandStation* nearest = nullptr;
    for (const BandStation& o : stations)
        if (&o != &s && (!nearest || std::fabs(o.tone_hz - s.tone_hz) < std::fabs(nearest->tone_hz - s.tone_hz)))
            nearest = &o;
    if (!nearest || std::fabs(nearest->tone_hz - s.tone_hz) > NEIGHBOUR_HZ) return nullptr;
    // Positive when the neighbour is the stronger one. A station at 5 dB beside one at 17 gets +12
    // and the first row, while the other gets -12 and the last.
    const double stronger_db = nearest->snr_db - s.snr_db;
    if (stronger_db >= 12.0) return "neighbour 12+ dB stronger";
    if (stronger_db >= 3.0) return "neighbour 3-11 dB stronger";
    if (stronger_db > -3.0) return "neighbour within 2 dB";
    return "neighbour 3+ dB weaker";
}

struct BucketScore {
    ErrorCount cer;
    int stations = 0;
    int cq_stations = 0;
    int cq_spotted = 0;
    int spots = 0;
    int busted = 0;
};

// Each pair of files is scored in two passes, first over the stations for copy and recall, then
// over the spots for busts and CQ marks. The sums run on across all pairs, and the tables are
// printed once at the end.
int score(int argc, char** argv) {
    // Program name, command, --dial and its value make four arguments, and each recording adds
    // two, so 6, 8 or 10 pass and 7 does not.
    if (argc < 6 || std::string(argv[2]) != "--dial" || (argc - 4) % 2 != 0)
        throw std::invalid_argument("score needs --dial KHZ and pairs of TRUTH OUTPUT");
    const double dial_khz = std::atof(argv[3]);
    std::map<std::string, BucketScore> buckets;
    BucketScore total;
    std::map<std::string, KindScore> kinds;
    std::map<std::string, NeighbourScore> neighbours;
    int cq_marks = 0, cq_marks_wrong = 0, unmarked = 0, unmarked_wrong = 0;
    std::vector<std::string> busts;
    for (int i = 4; i + 1 < argc; i += 2) {
        const std::vector<BandStation> stations = read_truth(argv[i]);
        const Output output = read_output(argv[i + 1]);
        for (const BandStation& s : stations) {
            std::string copy;
            bool followed = false;
            // A station's copy joins all signals within SAME_TONE_HZ, in the order of their
            // numbers, because the decoder may have split it over several. Where stations are
            // under 40 Hz apart, one signal can count for both.
            for (const auto& entry : output.signals) {
                if (std::fabs(entry.second.tone_hz - s.tone_hz) > SAME_TONE_HZ) continue;
                copy += entry.second.text + " ";
                followed = true;
            }
            // A station that no signal followed is scored with an empty copy and not left out, so
            // misses weigh on the error rate.
            const ErrorCount errors = char_errors(s.text, copy);
            bool spotted = false;
            double first_s = -1.0;
            for (const SpotSeen& spot : output.spots) {
                bool correct = false;
                // The address decides whose spot this is, so of two stations with the same call
                // within reach only the first in the list gets it.
                if (spotted_station(stations, dial_khz, spot.call, spot.khz, correct) != &s || !correct) continue;
                // The earliest timed spot wins: times of 40 and then 25 leave 25.
                if (!spotted || (spot.time_s >= 0.0 && spot.time_s < first_s)) first_s = spot.time_s;
                spotted = true;
            }
            if (s.calls_cq) {
                // Fading is tested first, so a station that is both fading and hand-keyed counts
                // as fading only.
                const char* kind = s.fade_db > 0.0 ? "fading" : s.hand_keyed ? "hand-keyed" : "steady";
                const double snr_500_db = s.snr_db + SNR_500_OVER_2500_DB;
                // Every calling station enters two rows, its kind's total and one by level. A
                // planned 4 dB becomes 10.99 and goes in the upper row, 3 dB becomes 9.99 and goes
                // in the lower.
                for (const std::string& name :
                     {std::string(kind) + ", all", std::string(kind) + (snr_500_db >= 10.0 ? ", >= +10 dB" : ", < +10 dB")}) {
                    KindScore& k = kinds[name];
                    ++k.stations;
                    k.spotted += spotted ? 1 : 0;
                    ++k.outcomes[spot_outcome(s, followed, copy, spotted)];
                    // Only timed spots give a latency, so the percentiles may rest on fewer
                    // stations than the spotted column shows.
                    if (spotted && first_s >= 0.0) k.latency_s.push_back(first_s - s.start_s);
                }
            }
            if (const char* name = neighbour_row(stations, s)) {
                NeighbourScore& n = neighbours[name];
                n.cer.add(errors);
                ++n.stations;
                n.readable += errors.rate() <= READABLE_CER ? 1 : 0;
            }
            for (BucketScore* b : {&buckets[snr_bucket(s.snr_db)], &total}) {
                b->cer.add(errors);
                ++b->stations;
                b->cq_stations += s.calls_cq ? 1 : 0;
                b->cq_spotted += s.calls_cq && spotted ? 1 : 0;
            }
        }
        // The SNR row of a busted spot is that of the station nearest to it.
        for (const SpotSeen& spot : output.spots) {
            bool correct = false;
            const BandStation* nearest = spotted_station(stations, dial_khz, spot.call, spot.khz, correct);
            // A marked spot is wrong when the station only answered, an unmarked one when it was
            // calling CQ. A correct spot always comes with a station, so nearest needs no null
            // check here.
            if (correct) {
                (spot.cq ? cq_marks : unmarked) += 1;
                (spot.cq ? cq_marks_wrong : unmarked_wrong) += spot.cq != nearest->calls_cq ? 1 : 0;
            }
            // The cap limits the listing alone; busts past it still count in the table below.
            if (!correct && nearest && busts.size() < BUSTS_LISTED) {
                char line[160];
                std::snprintf(line, sizeof line, "  %-10s %8.1f kHz  nearest %s at %.1f kHz, %+.0f dB, %s%s (%s)",
                              spot.call.c_str(), spot.khz, nearest->call.c_str(), dial_khz + nearest->tone_hz / 1000.0,
                              nearest->snr_db, nearest->calls_cq ? "cq" : "answer",
                              nearest->fade_db > 0.0 ? ", fading" : nearest->hand_keyed ? ", hand" : "", argv[i + 1]);
                busts.push_back(line);
            }
            // With no stations in the truth there is no level to go by, and the spot is filed
            // under 0 dB.
            for (BucketScore* b : {&buckets[snr_bucket(nearest ? nearest->snr_db : 0.0)], &total}) {
                ++b->spots;
                b->busted += correct ? 0 : 1;
            }
        }
    }
    std::printf("%-12s %8s %8s %12s %10s %8s %8s\n", "SNR", "stations", "CER %", "CQ spotted", "recall %", "spots",
                "busted %");
    // The checks for zero print 0.0 for a row without CQ stations or spots instead of dividing by
    // zero.
    const auto row = [](const std::string& name, const BucketScore& b) {
        std::printf("%-12s %8d %8.1f %5d of %-4d %10.1f %8d %8.1f\n", name.c_str(), b.stations, 100.0 * b.cer.rate(),
                    b.cq_spotted, b.cq_stations, b.cq_stations ? 100.0 * b.cq_spotted / b.cq_stations : 0.0, b.spots,
                    b.spots ? 100.0 * b.busted / b.spots : 0.0);
    };
    // The order is spelled out because the map would sort the labels as text, with +12 ahead of
    // +6. The count test keeps the lookup from adding empty rows.
    for (const char* name : {"-3..-1 dB", " 0..+5 dB", "+6..+11 dB", "+12..+25 dB"})
        if (buckets.count(name)) row(name, buckets[name]);
    // The two upper rows are merged by their counts, not their percentages: 1 of 2 and 9 of 10
    // make 10 of 12, or 83.3 %, where the mean would say 70 %.
    BucketScore strong;
    for (const char* name : {"+6..+11 dB", "+12..+25 dB"}) {
        if (!buckets.count(name)) continue;
        const BucketScore& b = buckets[name];
        strong.cer.add(b.cer);
        strong.stations += b.stations;
        strong.cq_stations += b.cq_stations;
        strong.cq_spotted += b.cq_spotted;
        strong.spots += b.spots;
        strong.busted += b.busted;
    }
    row(">= +6 dB", strong);
    row("all", total);
    std::printf("\nCQ-calling stations spotted, by kind (SNR in 500 Hz):\n");
    std::printf("%-26s %12s %10s %14s %14s\n", "kind", "spotted", "recall %", "latency p50 s", "latency p90 s");
    for (const auto& entry : kinds) {
        const KindScore& k = entry.second;
        const double p50 = percentile(k.latency_s, 0.5), p90 = percentile(k.latency_s, 0.9);
        char p50_text[16] = "n/a", p90_text[16] = "n/a";
        if (p50 >= 0.0) std::snprintf(p50_text, sizeof p50_text, "%.1f", p50);
        if (p90 >= 0.0) std::snprintf(p90_text, sizeof p90_text, "%.1f", p90);
        std::printf("%-26s %5d of %-4d %10.1f %14s %14s\n", entry.first.c_str(), k.spotted, k.stations,
                    k.stations ? 100.0 * k.spotted / k.stations : 0.0, p50_text, p90_text);
    }
    std::printf("\nCQ-calling stations by outcome:\n%-26s", "kind");
    // One list drives both the headings and the cells, which keeps the columns in step.
    const SpotOutcome outcomes[] = {SpotOutcome::SPOTTED, SpotOutcome::NEVER_FOLLOWED,
                                    SpotOutcome::CALL_NOT_COPIED_TWICE, SpotOutcome::NOT_SPOTTED_BY_RULES};
    for (SpotOutcome o : outcomes) std::printf(" %22s", outcome_name(o));
    std::printf("\n");
    // Not const, because looking up an outcome that never occurred inserts it with a count of 0,
    // which is then printed.
    for (auto& entry : kinds) {
        std::printf("%-26s", entry.first.c_str());
        for (SpotOutcome o : outcomes) std::printf(" %22d", entry.second.outcomes[o]);
        std::printf("\n");
    }
    std::printf("\nStations with a neighbour within %.0f Hz (CER of each station's copy):\n", NEIGHBOUR_HZ);
    std::printf("%-28s %8s %8s %16s\n", "beside", "stations", "CER %", "CER <= 10 %");
    for (const auto& entry : neighbours)
        std::printf("%-28s %8d %8.1f %8d of %-4d\n", entry.first.c_str(), entry.second.stations,
                    100.0 * entry.second.cer.rate(), entry.second.readable, entry.second.stations);
    std::printf("\nRight spots marked CQ: %d, of a station that only answered: %d; unmarked: %d, of a CQ station: %d\n",
                cq_marks, cq_marks_wrong, unmarked, unmarked_wrong);
    if (!busts.empty()) {
        // The note appears once the list is full, so also when there were exactly BUSTS_LISTED
        // busts.
        std::printf("\nBusted spots%s:\n", busts.size() == BUSTS_LISTED ? " (the first ones)" : "");
        for (const std::string& line : busts) std::printf("%s\n", line.c_str());
    }
    return 0;
}

}  // namespace

// Errors in either command arrive here as exceptions and end in exit code 1 with the usage on
// stderr, which keeps stdout for the tables.
int main(int argc, char** argv) {
    try {
        if (argc >= 2 && std::string(argv[1]) == "gen") return generate(argc, argv);
        if (argc >= 2 && std::string(argv[1]) == "score") return score(argc, argv);
        std::fputs(USAGE, stderr);
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "dahq_band: %s\n%s", e.what(), USAGE);
        return 1;
    }
}
