/*
 * Builds random on-air text from fixed word lists and templates. text() draws two callsigns and
 * one kind of traffic, then steps through that kind's overs and copies them word by word until the
 * length is reached. The random choices come from the generator's own rng_, so the order of draws
 * is part of the result: an added, removed or moved draw changes the text a seed yields. Both rng_
 * and the contest serial carry on from one call to the next.
 */
#include "traffic.h"

namespace quality {

namespace {

// Prefix shapes seen on the bands: one letter, two letters, digit-letter
// and letter-digit; each is followed by a call-area digit and a suffix.
constexpr const char* PREFIXES[] = {"K",  "W",  "N",  "G",  "F",  "I",  "DL", "DK", "OH", "SM",
                                    "PA", "ON", "EA", "VK", "VE", "JA", "UA", "SP", "OK", "HB",
                                    "LZ", "YO", "ZL", "KA", "9A", "4X", "5B", "E7", "S5", "OE"};
constexpr const char* NAMES[] = {"JOHN", "HANS", "BOB",  "PETE", "MIKE", "ANNA", "JAN",  "TOM",
                                 "YURI", "PAOLO", "KEN", "LARS", "MARC", "EVA",  "JOSE", "DAVE"};
constexpr const char* QTHS[] = {"BERLIN", "MUNICH", "LONDON", "PARIS",  "OSLO",  "MADRID", "TOKYO",
                                "BOSTON", "DENVER", "VIENNA", "PRAGUE", "SYDNEY", "ROME", "HELSINKI"};
constexpr const char* RIGS[] = {"IC7300", "K3", "FT991", "TS590", "FT817", "KX2", "HOMEBREW"};
constexpr const char* ANTENNAS[] = {"DIPOLE", "VERTICAL", "YAGI", "LOOP", "WIRE", "G5RV", "EFHW"};
constexpr const char* WEATHER[] = {"SUNNY", "CLOUDY", "RAIN", "SNOW", "FOGGY", "WINDY"};
constexpr const char* SENTENCES[] = {
    "THE BAND IS OPEN TO EUROPE TONIGHT",
    "I AM RUNNING FIVE WATTS TO A WIRE ANTENNA",
    "CONDITIONS ARE POOR WITH DEEP QSB",
    "PLEASE QSL VIA THE BUREAU",
    "THE SOLAR FLUX IS HIGH THIS WEEK",
    "MY KEY IS AN OLD STRAIGHT KEY FROM MY FATHER",
    "WE HAD A GOOD CONTACT ON FORTY METERS",
    "THE NOISE LEVEL HERE IS VERY HIGH TODAY",
    "I WILL BE ACTIVE IN THE CONTEST THIS WEEKEND",
    "THANK YOU FOR THE NICE CHAT",
};
// Must hold at least the 26 letters that callsign() indexes.
constexpr const char* LETTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";

}  // namespace

std::string TrafficGenerator::callsign() {
    std::string call = pick(PREFIXES);
    call += static_cast<char>('0' + rng_.index(10));
    // One to three suffix letters; has_callsign_shape in the generator test accepts no other
    // length.
    const size_t suffix_len = 1 + rng_.index(3);
    for (size_t i = 0; i < suffix_len; ++i) call += LETTERS[rng_.index(26)];
    if (rng_.uniform() < 0.08) call += "/P";
    return call;
}

std::string TrafficGenerator::rst() {
    constexpr const char* REPORTS[] = {"599", "579", "569", "559", "449", "339", "589"};
    return pick(REPORTS);
}

std::string TrafficGenerator::sentence() { return pick(SENTENCES); }

std::string TrafficGenerator::ragchew_over(size_t step, const std::string& me, const std::string& other) {
    switch (step % 5) {
        case 0: return "CQ CQ CQ DE " + me + " " + me + " K";
        case 1: return me + " DE " + other + " " + other + " K";
        case 2: {
            // Report, name and place are drawn once and kept, because each is sent twice and both
            // copies must agree.
            const std::string report = rst();
            const std::string name = pick(NAMES);
            const std::string qth = pick(QTHS);
            return other + " DE " + me + " GM TNX FER CALL UR RST " + report + " " + report + " NAME " + name +
                   " " + name + " QTH " + qth + " " + qth + " HW? " + other + " DE " + me + " K";
        }
        case 3:
            return "R R FB OM RIG HR " + std::string(pick(RIGS)) + " ANT " + pick(ANTENNAS) + " WX " +
                   pick(WEATHER) + " TEMP " + std::to_string(rng_.index(30)) + "C";
        default: return "TNX FER QSO 73 ES GL " + other + " DE " + me + " TU E E";
    }
}

std::string TrafficGenerator::contest_over(size_t step, const std::string& me, const std::string& other) {
    if (step % 2 == 0) return "CQ TEST " + me + " " + me;
    // Grows by 1 to 7 per exchange, as if the station had worked others in between. The count is a
    // member, so a later text continues from it.
    serial_ += 1 + static_cast<unsigned>(rng_.index(7));
    return other + " 599 " + std::to_string(serial_) + " TU " + me;
}

std::string TrafficGenerator::text(size_t min_chars) {
    const std::string me = callsign();
    std::string other = callsign();
    // Drawn once, outside the loop, so a text never mixes kinds: below 0.6 a ragchew, below 0.8 a
    // contest, otherwise plain sentences.
    const double kind = rng_.uniform();
    // A random first step lets a text begin in the middle of a contact, for example with the
    // closing 73.
    size_t step = rng_.index(5);
    std::string out;
    // Overs are cut at the first word boundary past min_chars, like a window
    // of listening on the band, so a long over cannot blow up the run time.
    while (out.size() < min_chars) {
        std::string over;
        if (kind < 0.6) {
            over = ragchew_over(step, me, other);
        } else if (kind < 0.8) {
            over = contest_over(step, me, other);
            // Odd steps are the exchanges, so the caller changes after being answered and before
            // the next CQ.
            if (step % 2 == 1) other = callsign();  // the next caller in a pile-up
        } else {
            over = sentence();
        }
        ++step;
        size_t word_start = 0;
        // The length is tested before each word, so the last word stays whole. With min_chars 10,
        // "PLEASE QSL VIA" stops after "PLEASE QSL", exactly 10 characters.
        while (word_start < over.size() && out.size() < min_chars) {
            size_t word_end = over.find(' ', word_start);
            if (word_end == std::string::npos) word_end = over.size();
            if (!out.empty()) out += ' ';
            out.append(over, word_start, word_end - word_start);
            word_start = word_end + 1;
        }
    }
    return out;
}

}  // namespace quality
