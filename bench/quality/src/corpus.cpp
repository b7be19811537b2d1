#include "corpus.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "traffic.h"

namespace quality {

namespace {

constexpr int FIXED_WPM = 20;  // of the layout and smoke recordings
constexpr double SMOKE_SNR_DB = 10.0;
constexpr size_t SMOKE_CHARS = 12;
const std::vector<double> FORMAT_SNRS_DB = {10.0, 2.0, -4.0};
// Added later: what a sound card's rate costs near the decoder's limit.
const std::vector<double> LATER_FORMAT_SNRS_DB = {-1.0, -6.0};

// The conditions and layouts added after the first corpus are planned after
// all of it, so the earlier recordings keep their seeds and their figures stay
// comparable with earlier runs.
const std::vector<std::string>& first_conditions() {
    static const std::vector<std::string> list = {"clean", "hand", "farnsworth", "qsb", "qrm", "drift"};
    return list;
}

const std::vector<std::string>& later_conditions() {
    static const std::vector<std::string> list = {"flutter10", "flutter20", "stretch", "qrm150"};
    return list;
}

const std::vector<WavFormat>& first_formats() {
    static const std::vector<WavFormat> list = {
        {8000, 1, SampleEncoding::S16},  {8000, 1, SampleEncoding::U8},    {8000, 1, SampleEncoding::S32},
        {8000, 1, SampleEncoding::F32},  {11025, 1, SampleEncoding::S16},  {22050, 1, SampleEncoding::S16},
        {44100, 1, SampleEncoding::S16}, {48000, 1, SampleEncoding::F32},  {8000, 2, SampleEncoding::S16},
        {44100, 2, SampleEncoding::F32}, {22050, 2, SampleEncoding::U8},
    };
    return list;
}

// Every layout at the rate desktop sound cards capture at.
const std::vector<WavFormat>& later_formats() {
    static const std::vector<WavFormat> list = {
        {48000, 1, SampleEncoding::S16}, {48000, 1, SampleEncoding::U8}, {48000, 1, SampleEncoding::S32},
        {48000, 2, SampleEncoding::S16}, {48000, 2, SampleEncoding::F32},
    };
    return list;
}

std::vector<WavFormat> all_formats() {
    std::vector<WavFormat> list = first_formats();
    list.insert(list.end(), later_formats().begin(), later_formats().end());
    return list;
}

// Farnsworth practice sends characters at a comfortable fast speed and
// stretches the gaps; capped at 60 WPM, where it becomes plain keying.
double farnsworth_char_wpm(int wpm) { return std::clamp(std::max(1.25 * wpm, 18.0), double(wpm), 60.0); }

// Applies one condition's keying and channel to a plain recording.
void apply_condition(const std::string& condition, RecordingPlan& plan, Rng& rng) {
    KeyingStyle& keying = plan.overs.front().keying;
    if (condition == "clean") return;
    if (condition == "hand") {
        // A heavy or a light hand: the dah/dit ratio sits clearly off 3.
        keying.dah_ratio = rng.uniform() < 0.5 ? rng.uniform(2.5, 2.8) : rng.uniform(3.2, 3.6);
        keying.element_jitter = 0.10;
        keying.gap_jitter = 0.15;
    } else if (condition == "farnsworth") {
        keying.char_wpm = farnsworth_char_wpm(static_cast<int>(keying.wpm));
    } else if (condition == "qsb") {
        plan.tone.fading = {15.0, rng.uniform(6.0, 12.0), rng.uniform(0.0, 2.0 * M_PI)};
    } else if (condition == "qrm") {
        // An equally strong station 120 Hz away, at its own speed.
        plan.has_interferer = true;
        plan.interferer.offset_hz = rng.uniform() < 0.5 ? -120.0 : 120.0;
        plan.interferer.level_db = 0.0;
        plan.interferer.keying.wpm = keying.wpm * rng.uniform(0.8, 1.25);
    } else if (condition == "drift") {
        plan.tone.drift_hz_per_s = rng.uniform() < 0.5 ? -0.5 : 0.5;
    } else if (condition == "flutter10" || condition == "flutter20") {
        // Fast flutter, as on polar or auroral paths: one fade a second.
        plan.tone.fading = {condition == "flutter10" ? 10.0 : 20.0, 1.0, rng.uniform(0.0, 2.0 * M_PI)};
    } else if (condition == "stretch") {
        keying.mark_stretch = 0.4;
    } else if (condition == "qrm150") {
        // A weaker station 150 Hz away that starts before the wanted one,
        // which a tone search must not settle on.
        plan.has_interferer = true;
        plan.interferer.offset_hz = rng.uniform() < 0.5 ? -150.0 : 150.0;
        plan.interferer.level_db = -6.0;
        plan.interferer.lead_in_s = rng.uniform(0.1, 0.7);
        plan.interferer.keying.wpm = keying.wpm * rng.uniform(0.8, 1.25);
    } else {
        throw std::invalid_argument("unknown condition " + condition);
    }
}

CorpusItem make_item(int id, const std::string& section, const std::string& condition, int wpm, double snr_db,
                     const WavFormat& format, size_t min_chars, uint64_t seed) {
    Rng rng(seed);
    CorpusItem item;
    item.id = id;
    item.section = section;
    item.condition = condition;
    item.wpm = wpm;
    item.snr_db = snr_db;
    RecordingPlan& plan = item.plan;
    plan.seed = rng.fork("recording").next();
    plan.format = format;
    plan.snr_db = snr_db;
    plan.tone.tone_hz = std::round(rng.uniform(500.0, 900.0));
    TrafficGenerator traffic(rng.fork("text"));
    Over over;
    over.text = traffic.text(min_chars);
    over.keying.wpm = wpm;
    plan.overs.push_back(over);
    Rng condition_rng = rng.fork("condition");
    apply_condition(section == "grid" ? condition : "clean", plan, condition_rng);
    return item;
}

}  // namespace

const std::vector<std::string>& grid_conditions() {
    static const std::vector<std::string> list = [] {
        std::vector<std::string> all = first_conditions();
        all.insert(all.end(), later_conditions().begin(), later_conditions().end());
        return all;
    }();
    return list;
}

const std::vector<int>& grid_speeds_wpm() {
    static const std::vector<int> list = {5, 10, 15, 20, 25, 30, 40, 50, 60};
    return list;
}

// 3 dB steps from +20 dB down, ending on the -15 dB floor.
const std::vector<double>& grid_snrs_db() {
    static const std::vector<double> list = {20, 17, 14, 11, 8, 5, 2, -1, -4, -7, -10, -13, -15};
    return list;
}

namespace {

std::vector<CorpusItem> plan_items(const CorpusOptions& options) {
    std::vector<CorpusItem> items;
    uint64_t seed_state = options.seed;
    auto next_seed = [&] { return splitmix64(seed_state); };
    const WavFormat plain = first_formats().front();
    if (options.smoke) {
        for (const std::string& condition : grid_conditions())
            items.push_back(make_item(static_cast<int>(items.size()), "grid", condition, FIXED_WPM, SMOKE_SNR_DB,
                                      plain, SMOKE_CHARS, next_seed()));
        for (const WavFormat& format : all_formats())
            items.push_back(make_item(static_cast<int>(items.size()), "format", format_label(format), FIXED_WPM,
                                      SMOKE_SNR_DB, format, SMOKE_CHARS, next_seed()));
        return items;
    }
    auto add_grid = [&](const std::vector<std::string>& conditions) {
        for (const std::string& condition : conditions)
            for (int wpm : grid_speeds_wpm())
                for (double snr_db : grid_snrs_db())
                    for (int copy = 0; copy < options.files_per_cell; ++copy)
                        items.push_back(make_item(static_cast<int>(items.size()), "grid", condition, wpm, snr_db,
                                                  plain, options.min_chars, next_seed()));
    };
    auto add_formats = [&](const std::vector<WavFormat>& formats, const std::vector<double>& snrs_db) {
        for (const WavFormat& format : formats)
            for (double snr_db : snrs_db)
                for (int copy = 0; copy < options.files_per_cell; ++copy)
                    items.push_back(make_item(static_cast<int>(items.size()), "format", format_label(format),
                                              FIXED_WPM, snr_db, format, options.min_chars, next_seed()));
    };
    add_grid(first_conditions());
    add_formats(first_formats(), FORMAT_SNRS_DB);
    add_grid(later_conditions());
    add_formats(first_formats(), LATER_FORMAT_SNRS_DB);
    std::vector<double> later_layout_snrs_db = FORMAT_SNRS_DB;
    later_layout_snrs_db.insert(later_layout_snrs_db.end(), LATER_FORMAT_SNRS_DB.begin(), LATER_FORMAT_SNRS_DB.end());
    add_formats(later_formats(), later_layout_snrs_db);
    return items;
}

}  // namespace

std::vector<CorpusItem> plan_corpus(const CorpusOptions& options) {
    std::vector<CorpusItem> items = plan_items(options);
    for (CorpusItem& item : items) item.plan.lead_in_s = options.lead_in_s;
    return items;
}

}  // namespace quality
