// The benchmark band: what the generator promises about its stations, and
// how a spot is told right from busted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "band.h"

using namespace quality;

TEST(Band, StationsAreApartFitAndHaveTheirRoles) {
    BandPlan plan;
    plan.stations = 30;
    const std::vector<BandStation> stations = plan_band(plan, Rng(5));
    ASSERT_EQ(stations.size(), 30u);
    int close = 0;
    int cq = 0;
    for (const BandStation& a : stations) {
        EXPECT_GT(a.tone_hz, plan.lo_hz);
        EXPECT_LT(a.tone_hz, plan.hi_hz);
        EXPECT_GE(a.wpm, 12.0);
        EXPECT_LE(a.wpm, 40.0);
        EXPECT_LE(a.end_s, plan.duration_s);
        cq += a.calls_cq ? 1 : 0;
        EXPECT_NE(a.text.find(a.call + " " + a.call), std::string::npos) << a.text;
        double nearest = 1e9;
        for (const BandStation& b : stations)
            if (&a != &b) nearest = std::min(nearest, std::fabs(a.tone_hz - b.tone_hz));
        EXPECT_GE(nearest, 49.0);
        close += nearest <= 80.0 ? 1 : 0;
    }
    EXPECT_GE(close, 6);
    EXPECT_GT(cq, 10);
    EXPECT_LT(cq, 30);
}

TEST(Band, TellsARightSpotFromABustedOne) {
    std::vector<BandStation> stations(3);
    stations[0].call = "DL1ABC";
    stations[0].tone_hz = 1067.0;
    stations[1].call = "DK0UMG";
    stations[1].tone_hz = 1146.0;
    stations[2].call = "W1AW";
    stations[2].tone_hz = 2000.0;
    struct Case {
        const char* call;
        double khz;
        bool correct;
        const char* station;
    };
    const Case cases[] = {
        {"DK0UMG", 7001.1, true, "DK0UMG"},  // rounded nearer to DL1ABC's frequency, still right
        {"DL1ABC", 7001.1, true, "DL1ABC"},
        {"DL1ABD", 7001.1, false, "DL1ABC"},  // busted: charged to the nearest station
        {"W1AW", 7001.1, false, "DL1ABC"},    // a real call, but not on this frequency
        {"W1AW", 7002.0, true, "W1AW"},
    };
    for (const Case& c : cases) {
        bool correct = !c.correct;
        const BandStation* s = spotted_station(stations, 7000.0, c.call, c.khz, correct);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(correct, c.correct) << c.call << " " << c.khz;
        EXPECT_EQ(s->call, c.station) << c.call << " " << c.khz;
    }
}

// Fading is drawn apart from everything else: a band without it is the band
// it always was, and a fading station keeps its tone, call and text.
TEST(Band, FadingStationsAreTheSameStationsFading) {
    BandPlan plan;
    plan.stations = 30;
    const std::vector<BandStation> steady = plan_band(plan, Rng(5));
    plan.fading_share = 0.5;
    const std::vector<BandStation> fading = plan_band(plan, Rng(5));
    ASSERT_EQ(steady.size(), fading.size());
    int faded = 0;
    for (size_t i = 0; i < steady.size(); ++i) {
        EXPECT_EQ(steady[i].fade_db, 0.0);
        EXPECT_EQ(fading[i].call, steady[i].call);
        EXPECT_EQ(fading[i].tone_hz, steady[i].tone_hz);
        EXPECT_EQ(fading[i].start_s, steady[i].start_s);
        if (fading[i].fade_db > 0.0) {
            ++faded;
            EXPECT_GE(fading[i].fade_period_s, 1.0);
            EXPECT_LE(fading[i].fade_period_s, 1.0 / 0.3);
        }
    }
    EXPECT_GT(faded, 8);
    EXPECT_LT(faded, 22);
    const std::string path = testing::TempDir() + "band_fading.tsv";
    write_truth(path, fading);
    const std::vector<BandStation> read = read_truth(path);
    ASSERT_EQ(read.size(), fading.size());
    for (size_t i = 0; i < read.size(); ++i) {
        EXPECT_EQ(read[i].fade_db, fading[i].fade_db);
        EXPECT_NEAR(read[i].fade_period_s, fading[i].fade_period_s, 1e-4);
        EXPECT_EQ(read[i].text, fading[i].text);
    }
}

// The miss breakdown counts whole words of the copy: a call inside a longer
// word, or a near miss, is no copy.
TEST(Band, MissesAreSortedByWhereTheyCameFrom) {
    BandStation s;
    s.call = "DL1ABC";
    const struct {
        bool followed;
        const char* copy;
        bool spotted;
        SpotOutcome outcome;
    } cases[] = {
        {true, "CQ DE DL1ABC DL1ABC K", true, SpotOutcome::SPOTTED},
        {false, "", false, SpotOutcome::NEVER_FOLLOWED},
        {true, "CQ DE DL1ABC DL1ABX K", false, SpotOutcome::CALL_NOT_COPIED_TWICE},
        {true, "CQ DEDL1ABC DL1ABC K", false, SpotOutcome::CALL_NOT_COPIED_TWICE},
        {true, "cq de dl1abc  dl1abc", false, SpotOutcome::NOT_SPOTTED_BY_RULES},
    };
    for (const auto& c : cases)
        EXPECT_EQ(spot_outcome(s, c.followed, c.copy, c.spotted), c.outcome) << c.copy;
}
