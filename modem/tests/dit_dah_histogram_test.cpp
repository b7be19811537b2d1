/*
 * Feeds synthetic durations in milliseconds to the mark, gap and word histograms of a default
 * TimingClassifier and checks the model they fit. The tests build on each other: first the mapping
 * between durations and bins, then the decaying weights that add() leaves in those bins, then the
 * centres and boundary fitted to one peak or to two, and last the return to the starting model. A
 * fit needs eight durations, so the fitting tests feed at least that many before they look at the
 * centres. Measured peaks are compared within one bin width, because a fitted centre is a bin's
 * value and not the exact duration.
 */
#include "timing/dit_dah_histogram.h"
#include "timing/timing_classifier.h"

#include <gtest/gtest.h>

#include <cmath>

using dahdit_internal::DitDahHistogram;
using dahdit_internal::TimingClassifier;

namespace {

// The classifier's own instances.
DitDahHistogram mark_histogram() { return TimingClassifier{}.mark_histogram; }
// Returned by value out of a temporary classifier, so each call gives an untrained histogram and
// no test sees what another one added.
DitDahHistogram gap_histogram() { return TimingClassifier{}.gap_histogram; }
DitDahHistogram word_histogram() { return TimingClassifier{}.word_histogram; }

// One bin of the mark histogram spans a factor of 400^(1/255), about 2.4 %.
constexpr float BIN_TOLERANCE = 0.025f;

// The bins are spaced evenly on a logarithmic scale from 5 to 2000 ms, and durations outside are
// clamped to the end bins.
TEST(DitDahHistogramBins, EveryDurationFallsInTheBinThatStandsForIt)
{
    const DitDahHistogram h = mark_histogram();
    EXPECT_EQ(h.bin_of(5.0f), 0);
    EXPECT_EQ(h.bin_of(2000.0f), 255);
    EXPECT_EQ(h.bin_of(1.0f), 0);
    EXPECT_EQ(h.bin_of(1e9f), 255);
    EXPECT_NEAR(h.centre_of(255), 2000.0f, 0.01f);
    // A factor of 1.07 moves almost three bins per step, so the samples land at varying places
    // within their bins. Staying below 2000 keeps bin + 1 within the table.
    for (float d = 5.0f; d < 2000.0f; d *= 1.07f) {
        const int bin = h.bin_of(d);
        // centre_of() gives the lower edge of a bin, so a duration is rounded down: 60 ms falls in
        // bin 105, which stands for about 58.9 ms. The factor 1.0001 absorbs float rounding when d
        // lies on an edge.
        EXPECT_LE(h.centre_of(bin), d * 1.0001f) << d;
        EXPECT_GT(h.centre_of(bin + 1), d) << d;
    }
}

// Unlike bin_of(), add() does not clamp: a duration just outside the range would otherwise pile up
// in an end bin and look like a peak.
TEST(DitDahHistogramAdd, LearnsOnlyInsideItsRangeAndDecays)
{
    DitDahHistogram h = mark_histogram();
    h.add(4.9f);
    h.add(2000.5f);
    EXPECT_EQ(h.count, 0);
    EXPECT_EQ(h.total, 0.0f);

    h.add(5.0f);
    h.add(2000.0f);
    EXPECT_EQ(h.count, 2);
    // The second add() multiplies the existing weight by 0.992 before it puts 1 in its own bin, so
    // the newest duration weighs most. The count is not decayed and stays a whole number.
    EXPECT_FLOAT_EQ(h.bins[0], 0.992f);
    EXPECT_FLOAT_EQ(h.bins[255], 1.0f);
    EXPECT_FLOAT_EQ(h.total, 1.992f);
}

TEST(DitDahHistogramAdd, RefitsFromTheEighthDuration)
{
    DitDahHistogram h = mark_histogram();
    for (int i = 0; i < 7; ++i)
        h.add(100.0f);
    // Seven durations leave the starting model alone, with its boundary at 120, the mean of 60 and
    // 180.
    EXPECT_EQ(h.short_centre, 60.0f);
    EXPECT_EQ(h.boundary, 120.0f);
    h.add(100.0f);
    EXPECT_NEAR(h.short_centre, 100.0f, 100.0f * BIN_TOLERANCE);
}

// Single-peak fits keep the instance's initial long/short ratio.
struct SinglePeakCase {
    const char* name;
    // Held by value, so a test can train its own copy and leave the parameter as it was.
    DitDahHistogram histogram;
    float duration_ms;
};

class DitDahHistogramSinglePeak : public ::testing::TestWithParam<SinglePeakCase> {};

TEST_P(DitDahHistogramSinglePeak, ScalesTheInitialModelToThePeak)
{
    DitDahHistogram h = GetParam().histogram;
    const float d = GetParam().duration_ms;
    for (int i = 0; i < 10; ++i)
        h.add(d);

    const float ratio = h.long0 / h.short0;
    // The expected values start from the bin's own value, which lets the model be compared at
    // float precision. For marks of 60 ms the peak is about 58.9, the long centre 176.8 and the
    // boundary 102.1.
    const float peak = h.centre_of(h.bin_of(d));
    EXPECT_NEAR(peak, d, d * BIN_TOLERANCE);
    EXPECT_FALSE(h.converged);
    EXPECT_FLOAT_EQ(h.short_centre, peak);
    EXPECT_FLOAT_EQ(h.long_centre, peak * ratio);
    // The boundary is the geometric mean of the two centres, unlike the arithmetic mean in the
    // starting model.
    EXPECT_FLOAT_EQ(h.boundary, peak * std::sqrt(ratio));
}

INSTANTIATE_TEST_SUITE_P(
    Instances, DitDahHistogramSinglePeak,
    ::testing::Values(SinglePeakCase{"marks", mark_histogram(), 60.0f},
                      SinglePeakCase{"marks_slow", mark_histogram(), 1500.0f},
                      SinglePeakCase{"words", word_histogram(), 210.0f},
                      SinglePeakCase{"gaps", gap_histogram(), 30.0f}),
    [](const auto& info) { return info.param.name; });

// Equal numbers of both lengths leave two peaks of nearly equal weight, so this checks the centres
// and the limits on the boundary without any doubt about which peaks count.
TEST(DitDahHistogramTwoPeaks, FindsDitAndDahWithABoundaryBetween)
{
    DitDahHistogram h = mark_histogram();
    for (int i = 0; i < 12; ++i) {
        h.add(60.0f);
        h.add(180.0f);
    }
    EXPECT_TRUE(h.converged);
    EXPECT_NEAR(h.short_centre, 60.0f, 60.0f * BIN_TOLERANCE);
    EXPECT_NEAR(h.long_centre, 180.0f, 180.0f * BIN_TOLERANCE);
    EXPECT_LE(h.boundary, 0.8f * h.long_centre);
    EXPECT_GE(h.boundary, 1.5f * h.short_centre);
    // 1.5 * 60 and 0.8 * 180, to bin precision.
    EXPECT_GE(h.boundary, 90.0f * (1.0f - BIN_TOLERANCE));
    EXPECT_LE(h.boundary, 144.0f * (1.0f + BIN_TOLERANCE));
}

TEST(DitDahHistogramTwoPeaks, IgnoresASecondPeakBelowFivePercent)
{
    DitDahHistogram h = mark_histogram();
    h.add(180.0f);
    for (int i = 0; i < 60; ++i)
        h.add(60.0f);
    // The lone dah has decayed to 0.992^60 = 0.62 against the dits' 48.
    EXPECT_FALSE(h.converged);
    // With one class left, the boundary comes from the 1:3 starting ratio and not from the old
    // dah; 0.62 against 48 is about 1.3 percent.
    EXPECT_FLOAT_EQ(h.boundary, h.short_centre * std::sqrt(3.0f));
}

// Dits and dahs must lie more than a factor of two apart. Weighted keying
// (marks 0.4 dit longer, gaps 0.4 dit shorter) puts dahs at only 2.4 times
// the dit mark: a fit that needed a factor of 2.7 never found them, took
// whichever class had more marks for the dit, and after a run of dahs (599)
// read every dah as a dit. The gap histograms keep their wider limits.
struct SeparationCase {
    const char* name;
    DitDahHistogram histogram;
    float short_ms;
    float long_ms;
    bool two_classes;
};

class DitDahHistogramSeparation : public ::testing::TestWithParam<SeparationCase> {};

TEST_P(DitDahHistogramSeparation, FindsTwoClassesOnlyFarEnoughApart)
{
    const SeparationCase& k = GetParam();
    DitDahHistogram h = k.histogram;
    // More of the long class, as in 599: the fit must not take it for the short one.
    for (int i = 0; i < 12; ++i) {
        h.add(k.short_ms);
        h.add(k.long_ms);
        h.add(k.long_ms);
    }
    // A pair that is too close must stay unconverged; its centres are not checked, since they then
    // describe a single merged class.
    EXPECT_EQ(h.converged, k.two_classes);
    if (k.two_classes) {
        EXPECT_NEAR(h.short_centre, k.short_ms, k.short_ms * BIN_TOLERANCE);
        EXPECT_NEAR(h.long_centre, k.long_ms, k.long_ms * BIN_TOLERANCE);
        EXPECT_GT(h.boundary, k.short_ms);
        EXPECT_LT(h.boundary, k.long_ms);
    }
}

// The weighted rows come from a dit of 60 ms: marks of 1.4 and 3.4 dits are 84 and 204, gaps of
// 0.6 and 2.6 dits are 36 and 156. The slow row uses a dit of 240 ms. The rejected pairs sit just
// below each limit, such as 114 / 60 = 1.9 for marks and 92 / 40 = 2.3 for gaps.
INSTANTIATE_TEST_SUITE_P(
    Pairs, DitDahHistogramSeparation,
    ::testing::Values(SeparationCase{"marks_one_broad_class", mark_histogram(), 60.0f, 100.0f, false},
                      SeparationCase{"marks_just_under_two", mark_histogram(), 60.0f, 114.0f, false},
                      SeparationCase{"marks_plain", mark_histogram(), 60.0f, 180.0f, true},
                      SeparationCase{"marks_weighted", mark_histogram(), 84.0f, 204.0f, true},
                      SeparationCase{"marks_weighted_slow", mark_histogram(), 336.0f, 816.0f, true},
                      SeparationCase{"gaps_under_two_and_a_third", gap_histogram(), 40.0f, 92.0f, false},
                      SeparationCase{"gaps_weighted", gap_histogram(), 36.0f, 156.0f, true},
                      SeparationCase{"words_under_two", word_histogram(), 300.0f, 580.0f, false},
                      SeparationCase{"words_plain", word_histogram(), 300.0f, 700.0f, true}),
    [](const auto& info) { return info.param.name; });

TEST(DitDahHistogramState, ClearReturnsToTheFreshModelAndSeedSetsOneToThree)
{
    DitDahHistogram h = mark_histogram();
    // Twenty durations are enough to refit the model, so clear() has fitted centres to undo as
    // well as filled bins.
    for (int i = 0; i < 20; ++i)
        h.add(i % 2 ? 60.0f : 180.0f);
    h.clear();
    const DitDahHistogram fresh = mark_histogram();
    EXPECT_EQ(h.count, 0);
    EXPECT_EQ(h.total, 0.0f);
    EXPECT_FALSE(h.converged);
    EXPECT_EQ(h.short_centre, fresh.short_centre);
    EXPECT_EQ(h.long_centre, fresh.long_centre);
    EXPECT_EQ(h.boundary, 120.0f);
    for (float b : h.bins)
        ASSERT_EQ(b, 0.0f);

    // A seed takes effect at once, without waiting for eight durations: 48 gives a dah of 3 * 48 =
    // 144 and a boundary halfway, at 96.
    h.seed(48.0f);
    EXPECT_EQ(h.short_centre, 48.0f);
    EXPECT_EQ(h.long_centre, 144.0f);
    EXPECT_EQ(h.boundary, 96.0f);
}

}  // namespace
