#pragma once
// Contacts: two or three stations taking turns on one frequency, each at his
// own speed, tone and level, and single senders whose speed changes within
// an over. Every recording is fully determined by one seed; a contact keeps
// its texts, speeds, tones, levels and pauses at every SNR and sample rate,
// so its rows compare.
#include <cstdint>
#include <vector>

#include "corpus.h"

namespace quality {

// The SNR the manifest gives a recording without noise.
constexpr double NOISELESS_SNR_DB = 99.0;

struct ContactOptions {
    uint64_t seed = 1;
    int contacts = 12;       // contacts of two or three stations
    int speed_changes = 6;   // senders speeding up through an over, and as many changing keyer speed
    size_t min_chars = 30;   // text length of each over (the speed-change overs are longer)
};

const std::vector<double>& contact_snrs_db();
const std::vector<unsigned>& contact_rates_hz();

// Sections: "qso" (the contacts), "solo" (each contact sent by its first
// operator alone), "ramp" (20 % faster by the end of a long
// over), "keyer" (the speed turned mid-sentence), "example" (three overs at
// 32, 16 and 28 WPM with 2 s pauses, noiseless and at +6 dB). The condition
// names the contact and its senders.
std::vector<CorpusItem> plan_contacts(const ContactOptions& options);

}  // namespace quality
