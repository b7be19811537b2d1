#pragma once
// Realistic amateur CW traffic with exactly known text: CQ calls, QSO
// exchanges with callsigns of real shapes, RST, names and QTHs, contest
// exchanges and plain sentences, all from a seeded source.
#include <string>

#include "rng.h"

namespace quality {

class TrafficGenerator {
public:
    explicit TrafficGenerator(Rng rng) : rng_(rng) {}

    // A callsign such as DL1ABC, K9XY, 9A3AA or G4XYZ/P.
    std::string callsign();

    // Whole overs of one kind of traffic, appended until the text has at
    // least min_chars characters. Upper case, single blanks.
    std::string text(size_t min_chars);

private:
    std::string ragchew_over(size_t step, const std::string& me, const std::string& other);
    std::string contest_over(size_t step, const std::string& me, const std::string& other);
    std::string sentence();
    std::string rst();
    template <size_t N>
    const char* pick(const char* const (&list)[N]) {
        return list[rng_.index(N)];
    }

    Rng rng_;
    unsigned serial_ = 0;
};

}  // namespace quality
