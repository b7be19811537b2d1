#pragma once
// One test recording, fully described: what is sent, how it is keyed, the
// channel it goes through and the file format. Rendering it twice gives the
// same samples.
#include <cstdint>
#include <string>
#include <vector>

#include "keying.h"
#include "synth.h"
#include "wav_writer.h"

namespace quality {

// One transmission. Overs of different senders in a contact differ in tone
// and level; overs with the same tone offset and level are one station.
struct Over {
    std::string text;
    KeyingStyle keying;
    double tone_offset_hz = 0.0;  // from the plan's tone
    double level_db = 0.0;        // key-down level; the SNR is given at 0 dB
    double gap_before_s = -1.0;   // key-up time before this over; negative = the plan's over_gap_s
};

struct Interferer {
    double offset_hz = 0.0;  // from the wanted tone
    double level_db = 0.0;   // key-down level relative to the wanted signal
    double lead_in_s = -1.0; // key-up time before its first element; negative = random, 0 to 1 s
    KeyingStyle keying;
};

struct RecordingPlan {
    std::vector<Over> overs;     // sent one after the other
    double over_gap_s = 1.5;     // key-up time between two overs
    double lead_in_s = 1.0;      // key-up time before the first element: noise to settle on
    double tail_s = 0.5;         // key-up time after the last word gap
    double rise_ms = 5.0;
    TonePlan tone;               // amplitude is ignored: the wanted signal sets the scale
    bool add_noise = true;
    double snr_db = 10.0;        // see synth.h for the definition
    bool has_interferer = false;
    Interferer interferer;
    WavFormat format;
    uint64_t seed = 1;           // noise, fading phase and the interferer's traffic
};

struct Recording {
    std::vector<float> first;   // the channel the decoder listens to
    std::vector<float> second;  // unrelated noise, only for stereo files
    double duration_s = 0.0;
};

// Wanted signal at unit amplitude, plus interferer and noise, normalised to
// a fixed RMS level.
Recording render_recording(const RecordingPlan& plan);

// The timeline of every over together, including lead-in and tail.
Timeline wanted_timeline(const RecordingPlan& plan);

// What the decoder should print: the overs' texts joined by blanks.
std::string reference_text(const RecordingPlan& plan);

void write_recording(const std::string& path, const RecordingPlan& plan, const Recording& recording);

}  // namespace quality
