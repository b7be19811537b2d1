/*
 * Lays out a synthetic band from a plan and a random stream, renders it as samples, and matches a
 * decoder's spots and copy back to the stations. plan_band settles tones, texts and times; the
 * renderers only read the resulting list, which can also go to a truth file and be read back for
 * scoring. Randomness comes from one Rng split by name with fork, so repeating a band depends on
 * keeping the order of the draws and the fork names. Both renderers share render_stations, which
 * hands each keyed tone to a callback, and both add the noise last.
 */
#include "band.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "keying.h"
#include "synth.h"
#include "text_score.h"
#include "traffic.h"

namespace quality {

namespace {

constexpr double CLOSE_SPACING_MAX_HZ = 80.0;
// Spread of the noise in each sample. render_stations scales the tones from it, so changing it
// moves the level of the whole recording and leaves the SNRs as planned.
constexpr double NOISE_SIGMA = 0.01;
constexpr double RISE_MS = 5.0;
constexpr double FADE_DEPTH_DB = 10.0;

// A CQ text is sent twice over, so the call goes out four times; an answer gives it twice, just
// the number of copies spot_outcome asks for.
std::string station_text(bool calls_cq, const std::string& call, const std::string& other, Rng& rng) {
    if (calls_cq) {
        const std::string cq = rng.uniform() < 0.5 ? "CQ CQ DE " + call + " " + call + " K"
                                                   : "CQ TEST " + call + " " + call + " TEST";
        return cq + " " + cq;
    }
    return other + " DE " + call + " " + call + " 5NN " + std::to_string(1 + rng.index(999)) + " K";
}

bool clear_of(const std::vector<BandStation>& stations, double hz, double spacing_hz) {
    // The test is strict, so a tone exactly spacing_hz away is clear; so is any tone while the
    // list is empty.
    return std::none_of(stations.begin(), stations.end(),
                        [=](const BandStation& s) { return std::fabs(s.tone_hz - hz) < spacing_hz; });
}

// The tone of station n: the pair's second sits at its fixed distance.
std::optional<double> pick_tone(const BandPlan& plan, const std::vector<BandStation>& stations, Rng& rng) {
    const bool pairs = plan.neighbour_hz > 0.0;
    // No check is needed here, because the search that placed the first tone already cleared this
    // place too.
    if (pairs && stations.size() % 2 == 1) return stations.back().tone_hz + plan.neighbour_hz;
    // With the default 200 to 3000 Hz the draw runs from 250 to 2950; a neighbour_hz of 40 lowers
    // the top to 2910, which leaves room for the pair's second tone.
    const double top = plan.hi_hz - 50.0 - (pairs ? plan.neighbour_hz : 0.0);
    // The number of tries is bounded so that a full band ends in an empty result, which plan_band
    // turns into an exception, and not in an endless loop.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        double hz = rng.uniform(plan.lo_hz + 50.0, top);
        // About a third of the tries aim beside a station already placed, 52 to 80 Hz away at the
        // default spacing of 50. The extra 2 Hz keep the spacing intact when the tone is rounded.
        // Such a tone can fall outside the range, hence the bounds test below.
        if (!pairs && !stations.empty() && rng.uniform() < 0.35)
            hz = stations[rng.index(stations.size())].tone_hz +
                 (rng.uniform() < 0.5 ? -1.0 : 1.0) * rng.uniform(plan.min_spacing_hz + 2.0, CLOSE_SPACING_MAX_HZ);
        const bool clear = pairs ? clear_of(stations, hz, PAIR_CLEARANCE_HZ) &&
                                       clear_of(stations, hz + plan.neighbour_hz, PAIR_CLEARANCE_HZ)
                                 : clear_of(stations, hz, plan.min_spacing_hz);
        if (hz > plan.lo_hz && hz < plan.hi_hz && clear) return std::round(hz);
    }
    return std::nullopt;
}

}  // namespace

// The draws from rng follow a fixed order, so one more draw in this loop would change every later
// station of every seed.
std::vector<BandStation> plan_band(const BandPlan& plan, Rng rng) {
    TrafficGenerator traffic(rng.fork("calls"));
    std::vector<BandStation> stations;
    for (int n = 0; n < plan.stations; ++n) {
        BandStation s;
        s.id = n + 1;
        const std::optional<double> tone = pick_tone(plan, stations, rng);
        if (!tone) throw std::runtime_error("the band is too narrow for that many stations");
        s.tone_hz = *tone;
        s.wpm = std::round(rng.uniform(12.0, 40.0));
        s.snr_db = std::round(rng.uniform(plan.min_snr_db, plan.max_snr_db));
        // The second of a pair drops the level just drawn and takes its partner's plus
        // neighbour_db: 10 dB and 6 give 16, even where that passes max_snr_db.
        if (plan.neighbour_hz > 0.0 && n % 2 == 1) s.snr_db = stations.back().snr_db + plan.neighbour_db;
        s.hand_keyed = rng.uniform() < plan.hand_share;
        s.calls_cq = rng.uniform() < 0.6;
        s.call = traffic.callsign();
        // The station itself is not in the list yet, so it cannot answer its own call. The first
        // one has nobody to answer and gets a call from outside the band.
        const std::string other = stations.empty() ? traffic.callsign() : stations[rng.index(stations.size())].call;
        s.text = station_text(s.calls_cq, s.call, other, rng);
        // A stream of its own, so the bands without fading stay as they were.
        Rng fade_rng = rng.fork("fading" + std::to_string(s.id));
        if (fade_rng.uniform() < plan.fading_share) {
            s.fade_db = FADE_DEPTH_DB;
            s.fade_period_s = 1.0 / fade_rng.uniform(0.3, 1.0);
        }
        stations.push_back(s);
    }
    // Starts spread over the recording, so stations begin while others send.
    for (BandStation& s : stations) {
        KeyingStyle style;
        style.wpm = s.wpm;
        Rng timing_rng = rng.fork("length");
        // The text is keyed here only to learn its length. The style carries just the speed, so
        // the jitter that render_stations gives hand-keyed stations is not part of end_s.
        const double length_s = timeline_duration_s(key_text(s.text, style, timing_rng));
        // A 20 s text in a 60 s recording may start up to 39 s, so it ends a second before the
        // recording does. The floor of 0.5 keeps the range from turning upside down for long
        // texts.
        const double latest = std::max(0.5, plan.duration_s - length_s - 1.0);
        s.start_s = std::round(rng.uniform(0.5, latest) * 10.0) / 10.0;
        s.end_s = s.start_s + length_s;
    }
    // A pair's second follows its first closely, so the two overlap.
    if (plan.neighbour_hz > 0.0) {
        // Odd indexes are the seconds of pairs, as in pick_tone. With an odd number of stations
        // the last one has no partner and keeps the start it drew.
        for (size_t n = 1; n < stations.size(); n += 2) {
            BandStation& s = stations[n];
            const double length_s = s.end_s - s.start_s;
            const double latest = std::max(0.5, plan.duration_s - length_s - 1.0);
            s.start_s = std::min(latest, std::round((stations[n - 1].start_s + rng.uniform(0.0, 2.0)) * 10.0) / 10.0);
            s.end_s = s.start_s + length_s;
        }
    }
    return stations;
}

namespace {

// Adds each station's keyed tone through add(envelope, tone).
template <typename Add>
void render_stations(const BandPlan& plan, const std::vector<BandStation>& stations, const Rng& rng, size_t count,
                     Add add) {
    // Complex noise has twice the power of real noise of the same sigma.
    const double noise_power_per_hz = (plan.iq ? 2.0 : 1.0) * NOISE_SIGMA * NOISE_SIGMA /
                                      (plan.iq ? plan.sample_rate_hz : plan.sample_rate_hz / 2.0);
    for (const BandStation& s : stations) {
        KeyingStyle style;
        style.wpm = s.wpm;
        if (s.hand_keyed) {
            style.element_jitter = 0.08;
            style.gap_jitter = 0.15;
        }
        // Forked by call, so a station's keying does not depend on which stations are rendered
        // before it.
        Rng keying_rng = rng.fork(s.call);
        Timeline timeline;
        append_silence(timeline, s.start_s);
        append_timeline(timeline, key_text(s.text, style, keying_rng));
        TonePlan tone;
        tone.tone_hz = s.tone_hz;
        tone.fading.depth_db = s.fade_db;
        tone.fading.period_s = s.fade_period_s > 0.0 ? s.fade_period_s : 1.0;
        tone.fading.phase_rad = 2.0 * M_PI * rng.fork("phase" + s.call).uniform();
        // A real tone's power is half its peak squared, a complex one's all of it.
        const double power = noise_power_per_hz * SNR_BANDWIDTH_HZ * std::pow(10.0, s.snr_db / 10.0);
        // At 8000 Hz real, the noise has 0.0001 / 4000 = 2.5e-8 per Hz, or 6.25e-5 in 2500 Hz. A 0
        // dB tone then has an amplitude of sqrt(2 * 6.25e-5), about 0.011.
        tone.amplitude = std::sqrt((plan.iq ? 1.0 : 2.0) * power);
        add(render_envelope(timeline, plan.sample_rate_hz, RISE_MS, count), tone);
    }
}

}  // namespace

std::vector<float> render_band(const BandPlan& plan, const std::vector<BandStation>& stations, Rng rng) {
    const size_t count = static_cast<size_t>(plan.duration_s * plan.sample_rate_hz);
    std::vector<float> out(count, 0.0f);
    render_stations(plan, stations, rng, count, [&](const std::vector<float>& envelope, const TonePlan& tone) {
        add_keyed_tone(out, envelope, tone, plan.sample_rate_hz);
    });
    Rng noise_rng = rng.fork("noise");
    add_white_noise(out, NOISE_SIGMA, noise_rng);
    return out;
}

IqBand render_iq_band(const BandPlan& plan, const std::vector<BandStation>& stations, Rng rng) {
    const size_t count = static_cast<size_t>(plan.duration_s * plan.sample_rate_hz);
    IqBand band{std::vector<float>(count, 0.0f), std::vector<float>(count, 0.0f)};
    render_stations(plan, stations, rng, count, [&](const std::vector<float>& envelope, const TonePlan& tone) {
        add_keyed_complex_tone(band.i, band.q, envelope, tone, plan.sample_rate_hz);
    });
    Rng noise_rng = rng.fork("noise");
    add_white_noise(band.i, NOISE_SIGMA, noise_rng);
    add_white_noise(band.q, NOISE_SIGMA, noise_rng);
    return band;
}

const BandStation* spotted_station(const std::vector<BandStation>& stations, double dial_khz,
                                   const std::string& call, double spot_khz, bool& correct) {
    // Rounding alone is up to 50 Hz, and the decoder's tone a few hertz more.
    constexpr double SAME_STATION_KHZ = 0.06;
    const auto off = [&](const BandStation& s) { return std::fabs(dial_khz + s.tone_hz / 1000.0 - spot_khz); };
    const BandStation* nearest = nullptr;
    correct = false;
    for (const BandStation& s : stations) {
        // With the dial at 14000 kHz a tone of 1234 Hz lies at 14001.234; a spot at 14001.2 is
        // 0.034 off and matches. The result points into the caller's vector, so it lives no longer
        // than that vector, and score compares it by address.
        if (s.call == call && off(s) <= SAME_STATION_KHZ) {
            correct = true;
            return &s;
        }
        if (!nearest || off(s) < off(*nearest)) nearest = &s;
    }
    return nearest;
}

const char* outcome_name(SpotOutcome outcome) {
    switch (outcome) {
        case SpotOutcome::SPOTTED: return "spotted";
        case SpotOutcome::NEVER_FOLLOWED: return "never followed";
        case SpotOutcome::CALL_NOT_COPIED_TWICE: return "call not copied twice";
        case SpotOutcome::NOT_SPOTTED_BY_RULES: return "copied, not spotted";
    }
    return "?";
}

SpotOutcome spot_outcome(const BandStation& station, bool followed, const std::string& copy, bool spotted) {
    // The order of the tests matters: a spot counts even when no decoded signal was near the tone,
    // and the copy is looked at only for a station that was followed but not spotted.
    if (spotted) return SpotOutcome::SPOTTED;
    if (!followed) return SpotOutcome::NEVER_FOLLOWED;
    const std::vector<std::string> words = split_words(normalise_text(copy));
    // Whole words are compared, so a call run together with its neighbour or with one wrong letter
    // is no copy.
    const auto copies = std::count(words.begin(), words.end(), station.call);
    return copies >= 2 ? SpotOutcome::NOT_SPOTTED_BY_RULES : SpotOutcome::CALL_NOT_COPIED_TWICE;
}

void write_truth(const std::string& path, const std::vector<BandStation>& stations) {
    std::ofstream out(path);
    // The column order is shared with read_truth. The text comes last because it contains spaces.
    out << "id\ttone_hz\twpm\tsnr_db\tkeying\tfade_db\tfade_period_s\trole\tcall\tstart_s\tend_s\ttext\n";
    for (const BandStation& s : stations)
        out << s.id << '\t' << s.tone_hz << '\t' << s.wpm << '\t' << s.snr_db << '\t'
            << (s.hand_keyed ? "hand" : "machine") << '\t' << s.fade_db << '\t' << s.fade_period_s << '\t'
            << (s.calls_cq ? "cq" : "answer") << '\t' << s.call << '\t'
            << s.start_s << '\t' << s.end_s << '\t' << s.text << '\n';
    // Checked once at the end, since a failed open or an earlier failed write leaves the stream in
    // the failed state.
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::vector<BandStation> read_truth(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::vector<BandStation> stations;
    std::string line;
    // Drops the header row.
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream row(line);
        BandStation s;
        std::string keying, role;
        row >> s.id >> s.tone_hz >> s.wpm >> s.snr_db >> keying >> s.fade_db >> s.fade_period_s >> role >> s.call >> s.start_s >> s.end_s;
        // The fields before this one are split at white space, so none may be empty or hold a
        // space; the text is the rest of the row after the tab.
        std::getline(row >> std::ws, s.text);
        s.hand_keyed = keying == "hand";
        s.calls_cq = role == "cq";
        stations.push_back(s);
    }
    return stations;
}

}  // namespace quality
