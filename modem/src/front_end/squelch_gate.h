// Opens on a smoothed signal-to-noise ratio and closes two seconds after it
// drops, so a fade inside a word does not cut it.
#pragma once

namespace dahdit_internal {

class SquelchGate {
public:
    static constexpr int WARM_UP_SAMPLES = 8000;
    static constexpr int HOLD_SAMPLES = 16000;

    explicit SquelchGate(float level) : level_(level) { reset(); }

    // The live level survives a reset; the gate follows it.
    void reset()
    {
        snr_db_ = 0.0f;
        warm_up_ = WARM_UP_SAMPLES;
        hold_ = 0;
        open_ = !(level_ > 0.0f);
    }

    // level <= 0 opens at once; a positive level acts from the next update.
    void set_level(float level)
    {
        level_ = level;
        if (!(level_ > 0.0f))
            open_ = true;
    }

    // Returns true on the sample the gate closes.
    bool update(float envelope, float noise_floor);

    bool open() const { return open_; }
    float level() const { return level_; }
    float snr_db() const { return snr_db_; }

private:
    float level_;
    bool open_ = true;
    float snr_db_ = 0.0f;
    int warm_up_ = WARM_UP_SAMPLES;
    int hold_ = 0;
};

// 20·log10(envelope / floor), 60 dB when the floor is essentially zero.
float envelope_snr_db(float envelope, float noise_floor);

}  // namespace dahdit_internal
