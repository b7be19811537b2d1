/*
 * Turns a plan into finished samples in a fixed order: the wanted timeline sets the length, its
 * tone goes in at unit amplitude, then come the interferer and the noise, and the mix is scaled
 * last. The random streams are tagged forks of the plan's seed, so switching the noise or the
 * interferer off leaves the others as they were. The reference text is built from the same overs
 * that are keyed, which keeps the two in step.
 */
#include "recording.h"

#include <cmath>

#include "traffic.h"

namespace quality {

namespace {

constexpr double TARGET_RMS = 0.2;  // about -14 dBFS: room for noise peaks at -15 dB SNR

// The interferer keeps sending fresh traffic until it covers the recording.
Timeline interferer_timeline(const Interferer& interferer, double duration_s, Rng rng) {
    Rng keying_rng = rng.fork("keying");
    TrafficGenerator traffic(rng.fork("text"));
    Timeline timeline;
    const double random_lead_in_s = rng.uniform(0.0, 1.0);
    append_silence(timeline, interferer.lead_in_s >= 0.0 ? interferer.lead_in_s : random_lead_in_s);
    // The last batch may run past duration_s; render_envelope drops whatever lies beyond the
    // sample count.
    while (timeline_duration_s(timeline) < duration_s)
        append_timeline(timeline, key_text(traffic.text(20), interferer.keying, keying_rng));
    return timeline;
}

}  // namespace

Timeline wanted_timeline(const RecordingPlan& plan) {
    Rng keying_rng = Rng(plan.seed).fork("keying");
    Timeline timeline;
    append_silence(timeline, plan.lead_in_s);
    for (size_t i = 0; i < plan.overs.size(); ++i) {
        if (i > 0) append_silence(timeline, plan.over_gap_s);
        append_timeline(timeline, key_text(plan.overs[i].text, plan.overs[i].keying, keying_rng));
    }
    append_silence(timeline, plan.tail_s);
    return timeline;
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
    const Timeline wanted = wanted_timeline(plan);
    Recording recording;
    recording.duration_s = timeline_duration_s(wanted);
    // Rounding up keeps the last fraction of a sample: 1.00001 s at 8000 Hz gives 8001 samples.
    const auto sample_count = static_cast<size_t>(std::ceil(recording.duration_s * rate_hz));
    recording.first.assign(sample_count, 0.0f);

    TonePlan tone = plan.tone;
    // The interferer's level and the noise sigma below are both worked out against an amplitude of
    // 1, so another value here would shift the SNR.
    tone.amplitude = 1.0;
    add_keyed_tone(recording.first, render_envelope(wanted, rate_hz, plan.rise_ms, sample_count), tone, rate_hz);

    if (plan.has_interferer) {
        const Timeline other =
            interferer_timeline(plan.interferer, recording.duration_s, rng.fork("interferer"));
        TonePlan other_tone;
        // Decibels to an amplitude ratio: -20 dB gives 0.1.
        other_tone.amplitude = std::pow(10.0, plan.interferer.level_db / 20.0);
        other_tone.tone_hz = plan.tone.tone_hz + plan.interferer.offset_hz;
        add_keyed_tone(recording.first, render_envelope(other, rate_hz, plan.rise_ms, sample_count), other_tone,
                       rate_hz);
    }
    if (plan.add_noise) {
        Rng noise_rng = rng.fork("noise");
        add_white_noise(recording.first, noise_sigma_for_snr(1.0, plan.snr_db, rate_hz), noise_rng);
    }
    // Scaling comes after mixing so that signal, interferer and noise share one gain and the SNR
    // survives, apart from clipped peaks.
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
