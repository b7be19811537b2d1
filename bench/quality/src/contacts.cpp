#include "contacts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "traffic.h"

namespace quality {

namespace {

constexpr double MIN_WPM = 10.0;
constexpr double MAX_WPM = 45.0;
constexpr double MAX_TONE_OFFSET_HZ = 50.0;
constexpr double MAX_LEVEL_SPREAD_DB = 8.0;
constexpr double RAMP = 1.2;  // a hand sender 20 % faster by the end of his over
constexpr double EXAMPLE_SNR_DB = 6.0;
constexpr size_t TURNS = 4;

struct Sender {
    double wpm;
    double tone_offset_hz;
    double level_db;
};

WavFormat mono(unsigned rate_hz) { return {rate_hz, 1, SampleEncoding::S16}; }

std::string formatted(const char* format, double value) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string joined(const std::vector<Sender>& senders, double Sender::*field, bool with_sign) {
    std::string text;
    for (const Sender& sender : senders) {
        if (!text.empty()) text += '/';
        text += formatted(with_sign ? "%+g" : "%g", sender.*field);
    }
    return text;
}

// The first sender is on the tone dahrx is given; the others are off it and
// louder or weaker, all levels within 8 dB of each other. They are shifted
// so the weakest sender is at 0 dB: the SNR of a recording is that of its
// weakest station.
std::vector<Sender> draw_senders(Rng& rng) {
    const size_t count = rng.uniform() < 0.5 ? 2 : 3;
    std::vector<Sender> senders;
    for (size_t i = 0; i < count; ++i) {
        const double wpm = std::round(rng.uniform(MIN_WPM, MAX_WPM));
        // Adding 0.0 turns a rounded -0 into 0 for the label.
        const double offset_hz = i == 0 ? 0.0 : std::round(rng.uniform(-MAX_TONE_OFFSET_HZ, MAX_TONE_OFFSET_HZ)) + 0.0;
        const double level_db = std::round(2.0 * rng.uniform(0.0, MAX_LEVEL_SPREAD_DB)) / 2.0;
        senders.push_back({wpm, offset_hz, level_db});
    }
    const double weakest_db = std::min_element(senders.begin(), senders.end(), [](const Sender& a, const Sender& b) {
                                  return a.level_db < b.level_db;
                              })->level_db;
    for (Sender& sender : senders) sender.level_db -= weakest_db;
    return senders;
}

Over over_of(const Sender& sender, std::string text, double gap_before_s) {
    Over over;
    over.text = std::move(text);
    over.keying.wpm = sender.wpm;
    over.tone_offset_hz = sender.tone_offset_hz;
    over.level_db = sender.level_db;
    over.gap_before_s = gap_before_s;
    return over;
}

// Two stations alternate (A B A B); of three, the first comes back after
// the others (A B C A), so a returning sender is in every contact.
RecordingPlan contact_plan(Rng rng, size_t min_chars, std::string& label) {
    Rng sender_rng = rng.fork("senders");
    const std::vector<Sender> senders = draw_senders(sender_rng);
    TrafficGenerator traffic(rng.fork("text"));
    Rng pause_rng = rng.fork("pauses");
    RecordingPlan plan;
    for (size_t turn = 0; turn < TURNS; ++turn) {
        const double pause_s = std::round(10.0 * pause_rng.uniform(0.5, 3.0)) / 10.0;
        plan.overs.push_back(over_of(senders[turn % senders.size()], traffic.text(min_chars), pause_s));
    }
    label = joined(senders, &Sender::wpm, false) + " WPM " + joined(senders, &Sender::tone_offset_hz, true) + " Hz " +
            joined(senders, &Sender::level_db, true) + " dB";
    return plan;
}

// The same contact sent by its first operator alone, at his speed and at
// 0 dB: what a single sender copies at the same SNR with the same texts and
// pauses.
RecordingPlan solo_plan(Rng rng, size_t min_chars, std::string& label) {
    RecordingPlan plan = contact_plan(rng, min_chars, label);
    const double wpm = plan.overs.front().keying.wpm;
    for (Over& over : plan.overs) {
        over.keying.wpm = wpm;
        over.tone_offset_hz = 0.0;
        over.level_db = 0.0;
    }
    label = formatted("%g", wpm) + " WPM";
    return plan;
}

RecordingPlan ramp_plan(Rng rng, size_t min_chars, std::string& label) {
    const double wpm = std::round(rng.uniform(MIN_WPM, MAX_WPM / RAMP));
    TrafficGenerator traffic(rng.fork("text"));
    RecordingPlan plan;
    Over over = over_of({wpm, 0.0, 0.0}, traffic.text(3 * min_chars), -1.0);
    over.keying.end_wpm = RAMP * wpm;
    plan.overs.push_back(over);
    label = formatted("%g", wpm) + " to " + formatted("%.1f", over.keying.end_wpm) + " WPM";
    return plan;
}

// A keyer turned at least a quarter faster or slower between two words.
RecordingPlan keyer_plan(Rng rng, size_t min_chars, std::string& label) {
    const double before = std::round(rng.uniform(MIN_WPM, MAX_WPM));
    const bool can_rise = before * 1.25 <= MAX_WPM;
    const bool can_fall = before / 1.25 >= MIN_WPM;
    const bool rise = can_rise && (!can_fall || rng.uniform() < 0.5);
    const double after = std::round(rise ? rng.uniform(before * 1.25, std::min(MAX_WPM, before * 1.6))
                                         : rng.uniform(std::max(MIN_WPM, before / 1.6), before / 1.25));
    TrafficGenerator traffic(rng.fork("text"));
    RecordingPlan plan;
    const size_t half_chars = 3 * min_chars / 2;
    plan.overs.push_back(over_of({before, 0.0, 0.0}, traffic.text(half_chars), -1.0));
    plan.overs.push_back(over_of({after, 0.0, 0.0}, traffic.text(half_chars), 0.0));
    label = formatted("%g", before) + " then " + formatted("%g", after) + " WPM";
    return plan;
}

// The report that showed the decoder holding on to its first sender.
RecordingPlan example_plan(std::string& label) {
    RecordingPlan plan;
    plan.overs = {over_of({32, 0, 0}, "CQ CQ DE W1AW W1AW K", 2.0),
                  over_of({16, 0, 0}, "W1AW DE K9XYZ K9XYZ UR 579 579 K", 2.0),
                  over_of({28, 0, 0}, "K9XYZ DE W1AW TNX UR 599 BK", 2.0)};
    plan.tone.tone_hz = 700.0;
    label = "32/16/28 WPM";
    return plan;
}

}  // namespace

const std::vector<double>& contact_snrs_db() {
    static const std::vector<double> list = {10, 6, 3, 0, -3, -6};
    return list;
}

const std::vector<unsigned>& contact_rates_hz() {
    static const std::vector<unsigned> list = {8000, 48000};
    return list;
}

std::vector<CorpusItem> plan_contacts(const ContactOptions& options) {
    std::vector<CorpusItem> items;
    // One plan per contact, rendered at every rate and SNR with the same
    // keying and noise stream.
    auto add = [&](const std::string& section, int number, RecordingPlan plan, const std::string& label,
                   const std::vector<double>& snrs_db) {
        char name[64];
        std::snprintf(name, sizeof name, "%s%02d ", section.c_str(), number);
        for (unsigned rate_hz : contact_rates_hz())
            for (double snr_db : snrs_db) {
                CorpusItem item;
                item.id = static_cast<int>(items.size());
                item.section = section;
                item.condition = name + label;
                item.wpm = static_cast<int>(std::lround(plan.overs.front().keying.wpm));
                item.snr_db = snr_db;
                item.plan = plan;
                item.plan.format = mono(rate_hz);
                item.plan.add_noise = snr_db < NOISELESS_SNR_DB;
                item.plan.snr_db = item.plan.add_noise ? snr_db : 0.0;
                items.push_back(item);
            }
    };
    // Each section draws from its own stream, so the number of contacts
    // asked for in one does not change the others.
    auto planned = [&](RecordingPlan (*make)(Rng, size_t, std::string&), const std::string& section,
                       const std::string& stream, int count) {
        uint64_t seed_state = Rng(options.seed).fork(stream).next();
        for (int n = 1; n <= count; ++n) {
            Rng rng(splitmix64(seed_state));
            std::string label;
            RecordingPlan plan = make(rng.fork("plan"), options.min_chars, label);
            plan.seed = rng.fork("recording").next();
            plan.tone.tone_hz = std::round(rng.uniform(500.0, 900.0));
            add(section, n, plan, label, contact_snrs_db());
        }
    };
    planned(contact_plan, "qso", "qso", options.contacts);
    planned(solo_plan, "solo", "qso", options.contacts);
    planned(ramp_plan, "ramp", "ramp", options.speed_changes);
    planned(keyer_plan, "keyer", "keyer", options.speed_changes);
    std::string label;
    RecordingPlan example = example_plan(label);
    example.seed = Rng(options.seed).fork("example").next();
    add("example", 1, example, label, {NOISELESS_SNR_DB, EXAMPLE_SNR_DB});
    return items;
}

}  // namespace quality
