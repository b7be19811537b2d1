// Envelope and noise-floor trackers that span the range the key decision
// normalises the level into.
#pragma once

#include <algorithm>

namespace dahdit_internal {

// One-pole coefficients per internal sample.
struct EnvelopeCoefficients {
    float attack;
    float decay;
    float noise;
    float mark_decay;   // while the key is down; the same as decay unless fading-aware
    float floor_ratio;  // the envelope stays this far above the noise floor; 0 = no bound
};

constexpr float NOISE_FLOOR_COEFFICIENT = 0.00012499094f;  // about one second

// From the configured time constants, 10 ms attack and 480 ms decay when unset.
EnvelopeCoefficients initial_envelope_coefficients(float attack_ms, float decay_ms);

// Re-derives the automatic time constants for a new dit length. Returns false
// (leaving coefficients alone) when both time constants are configured.
// Fading-aware, the envelope falls within a dit while the key is down.
bool adapt_envelope_coefficients(float attack_ms, float decay_ms, float dit_ms, bool fading_aware,
                                 EnvelopeCoefficients& coefficients);

class LevelTrackers {
public:
    void reset()
    {
        envelope = noise_floor = raw_noise_floor = 1e-6f;
        key_up_samples_ = 0;
    }

    // The noise floor learns only while the key is up and holds during marks.
    // With warm_start it averages every key-up sample seen so far until that
    // average is as steady as the one-second tracker, so it reads the real
    // noise within a fraction of a second instead of climbing from zero.
    // Key-up samples whose own level already reaches key_down_x (normalised)
    // are left out then: the decision smoother keeps the key up for a while
    // after a tone rises, and a signal that starts at once would teach the
    // young floor its own edges.
    // Digital silence before the first sound (silence) counts as no more
    // than SILENCE_SAMPLES of key-up audio, however long it lasts: the floor
    // rests on it, so a tone that follows keys at once, but the first noise
    // soon outweighs it.
    void update(float level, bool key_down, const EnvelopeCoefficients& c, bool warm_start, float key_down_x,
                bool silence = false)
    {
        const bool tone = warm_start && normalised(level) >= key_down_x;
        envelope += (level - envelope) * (level > envelope ? c.attack : key_down ? c.mark_decay : c.decay);
        envelope = std::max(1e-9f, envelope);
        if (c.floor_ratio > 0.0f)
            envelope = std::max(envelope, c.floor_ratio * noise_floor);
        if (!key_down && !tone) {
            float coefficient = c.noise;
            if (warm_start && key_up_samples_ < WARM_START_SAMPLES) {
                if (!silence || key_up_samples_ < SILENCE_SAMPLES)
                    ++key_up_samples_;
                coefficient = std::max(coefficient, 1.0f / static_cast<float>(key_up_samples_));
            }
            raw_noise_floor += (level - raw_noise_floor) * coefficient;
        }
        noise_floor = std::max(1e-9f, raw_noise_floor);
    }

    // The level placed between floor (0) and envelope (1), clamped.
    float normalised(float level) const
    {
        const float range = envelope - noise_floor;
        if (!(range >= 1e-9f))
            return 0.0f;
        return std::min(1.0f, std::max(0.0f, (level - noise_floor) / range));
    }

    float envelope = 1e-6f;         // E
    float noise_floor = 1e-6f;      // F
    float raw_noise_floor = 1e-6f;  // R

    // Key-up samples the warm-started floor has averaged so far.
    int key_up_samples() const { return key_up_samples_; }

private:
    static constexpr int WARM_START_SAMPLES = 8000;  // where 1/n meets the one-second coefficient
    // The time the envelope takes to rise (10 ms until the speed is known):
    // the floor averaged from that much silence stays below an envelope
    // that starts rising on a tone.
    static constexpr int SILENCE_SAMPLES = 80;
    int key_up_samples_ = 0;
};

// Key-down above high, key-up below low; between them the key holds.
struct Hysteresis {
    float high;
    float low;

    bool next(bool key_down, float x) const { return key_down ? !(x < low) : x >= high; }
};

}  // namespace dahdit_internal
