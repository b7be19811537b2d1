/*
 * Turns a plan into samples by keying its overs into one timeline per station, then adding each
 * station's tone to a shared buffer. An interferer and noise follow if the plan asks for them, and
 * scaling comes last because the levels before it are relative to unit amplitude. Random parts
 * draw from tagged forks of the plan's seed, so switching the noise off leaves the keying as it
 * was.
 */
#include "recording.h"

#include <algorithm>
#include <cmath>

#include "traffic.h"

namespace quality {

namespace {

constexpr double TARGET_RMS = 0.2;  // about -14 dBFS: room for noise peaks at -15 dB SNR

// The interferer keeps sending fresh traffic until it covers the recording.
Timeline interferer_timeline(const Interferer& interferer, double duration_s, Rng rng) {
    // One generator serves every pass of the loop, so successive texts get fresh jitter instead of
    // repeating the same pattern.
    Rng keying_rng = rng.fork("keying");
    TrafficGenerator traffic(rng.fork("text"));
    Timeline timeline;
    const double random_lead_in_s = rng.uniform(0.0, 1.0);
    append_silence(timeline, interferer.lead_in_s >= 0.0 ? interferer.lead_in_s : random_lead_in_s);
    // The last text may run past the end; render_envelope drops whatever lies beyond the sample
    // count.
    while (timeline_duration_s(timeline) < duration_s)
        append_timeline(timeline, key_text(traffic.text(20), interferer.keying, keying_rng));
    return timeline;
}

// A station of the contact: its tone, its level and its keying, key-up
// while the others send, so every station's timeline spans the recording.
// With one station the timeline is built exactly as a single sender's.
struct Station {
    double tone_offset_hz;
    double level_db;
    Timeline timeline;
};

// Stations are listed in order of first transmission and matched by exact equality of offset and
// level. Every event adds the same time to each timeline, which keeps them aligned.
std::vector<Station> station_timelines(const RecordingPlan& plan) {
    std::vector<Station> stations;
    for (const Over& over : plan.overs) {
        const bool known = std::any_of(stations.begin(), stations.end(), [&](const Station& s) {
            return s.tone_offset_hz == over.tone_offset_hz && s.level_db == over.level_db;
        });
        if (!known) stations.push_back({over.tone_offset_hz, over.level_db, {}});
    }
    // Usable only once the list is complete: a station added later would lack the silence already
    // given to the others.
    auto all_silent = [&](double duration_s) {
        for (Station& station : stations) append_silence(station.timeline, duration_s);
    };
    Rng keying_rng = Rng(plan.seed).fork("keying");
    all_silent(plan.lead_in_s);
    for (size_t i = 0; i < plan.overs.size(); ++i) {
        const Over& over = plan.overs[i];
        // Zero is a real gap; only a negative value selects the default. The gap adds to the word
        // gap that ends the previous over: at a steady 20 wpm, 0.42 s + 1.5 s = 1.92 s.
        if (i > 0) all_silent(over.gap_before_s >= 0.0 ? over.gap_before_s : plan.over_gap_s);
        const Timeline keyed = key_text(over.text, over.keying, keying_rng);
        for (Station& station : stations) {
            if (station.tone_offset_hz == over.tone_offset_hz && station.level_db == over.level_db)
                append_timeline(station.timeline, keyed);
            else
                append_silence(station.timeline, timeline_duration_s(keyed));
        }
    }
    all_silent(plan.tail_s);
    return stations;
}

}  // namespace

// Gives the timeline of the station that sends the first over; the overs of other stations appear
// in it as key-up time.
Timeline wanted_timeline(const RecordingPlan& plan) {
    const std::vector<Station> stations = station_timelines(plan);
    return stations.empty() ? Timeline{} : stations.front().timeline;
}

std::string reference_text(const RecordingPlan& plan) {
    std::string text;
    for (const Over& over : plan.overs) {
        if (!text.empty()) text += ' ';
        text += over.text;
    }
    return text;
}

Recording render_recording(const RecordingPlan& plan) {
    const Rng rng(plan.seed);
    const double rate_hz = plan.format.sample_rate_hz;
    const std::vector<Station> stations = station_timelines(plan);
    Recording recording;
    // The first station can stand for all since their timelines span the same time; a plan without
    // overs gives an empty recording.
    recording.duration_s = stations.empty() ? 0.0 : timeline_duration_s(stations.front().timeline);
    const auto sample_count = static_cast<size_t>(std::ceil(recording.duration_s * rate_hz));
    recording.first.assign(sample_count, 0.0f);

    for (const Station& station : stations) {
        TonePlan tone = plan.tone;
        // Replaces the plan's amplitude: 0 dB gives 1.0 and -20 dB gives 0.1. Drift and fading are
        // still the plan's, the same for each station.
        tone.amplitude = std::pow(10.0, station.level_db / 20.0);
        tone.tone_hz += station.tone_offset_hz;
        add_keyed_tone(recording.first, render_envelope(station.timeline, rate_hz, plan.rise_ms, sample_count), tone,
                       rate_hz);
    }

    if (plan.has_interferer) {
        const Timeline other =
            interferer_timeline(plan.interferer, recording.duration_s, rng.fork("interferer"));
        // Starts from default values, so the interferer neither drifts nor fades with the wanted
        // signal.
        TonePlan other_tone;
        other_tone.amplitude = std::pow(10.0, plan.interferer.level_db / 20.0);
        other_tone.tone_hz = plan.tone.tone_hz + plan.interferer.offset_hz;
        add_keyed_tone(recording.first, render_envelope(other, rate_hz, plan.rise_ms, sample_count), other_tone,
                       rate_hz);
    }
    if (plan.add_noise) {
        Rng noise_rng = rng.fork("noise");
        // Computed for amplitude 1.0, so a station at -6 dB has an SNR 6 dB below snr_db.
        add_white_noise(recording.first, noise_sigma_for_snr(1.0, plan.snr_db, rate_hz), noise_rng);
    }
    normalise_rms(recording.first, TARGET_RMS);

    if (plan.format.channels == 2) {
        // Loud unrelated noise: a reader that mixes the channels instead of
        // taking the first one loses the signal.
        recording.second.assign(sample_count, 0.0f);
        Rng second_rng = rng.fork("second channel");
        add_white_noise(recording.second, TARGET_RMS, second_rng);
        normalise_rms(recording.second, TARGET_RMS);
    }
    return recording;
}

void write_recording(const std::string& path, const RecordingPlan& plan, const Recording& recording) {
    write_wav(path, plan.format, recording.first, recording.second);
}

}  // namespace quality
