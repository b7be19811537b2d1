/*
 * Checks what TimingClassifier makes of one character's marks when emit_char is called, with no
 * audio involved. classifier_for writes the learned model and the element buffer straight into the
 * classifier's fields; emit_char then decides a character, may merge it with the two pending
 * slots, and otherwise shifts it in as newer while the former older goes out through on_char. The
 * tests follow that path: the decision, the merge, the release, and the re-seeding of the dit
 * length while the model is young.
 */
#include "timing/char_scoring.h"
#include "timing/timing_classifier.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using dahdit_internal::Decision;
using dahdit_internal::PendingSlot;
using dahdit_internal::TimingClassifier;

namespace {

// A classifier whose dit model stands at dit_ms/3·dit_ms (60/180 ms,
// boundary 120, unless stated) after `marks` learned marks, with the
// elements of one character buffered.
struct Setup {
    // Selects the stage: up to 9 the template decides, from 10 the likelihood, and below 15 the
    // dit is still re-seeded.
    int marks = 20;
    // Needed both for joining a dah broken by a drop-out and for merging with the pending slots.
    bool gap_model = false;
    std::vector<float> durations_ms;
    std::vector<float> gaps_ms;  // gap after each element but the last
    float dit_ms = 60.0f;
    float element_gap_ms = 60.0f;  // the gap model's short centre
};

TimingClassifier classifier_for(const Setup& s)
{
    TimingClassifier c;
    c.mark_histogram.seed(s.dit_ms);
    c.mark_histogram.count = s.marks;
    c.gap_model = s.gap_model;
    c.gap_histogram.seed(s.element_gap_ms);
    for (size_t i = 0; i < s.durations_ms.size(); ++i) {
        // The seeding above must come first, since the labels depend on the boundary it sets: 110
        // ms is a dit under a boundary of 120 ms.
        c.elements[i] = s.durations_ms[i] < c.mark_boundary() ? '.' : '-';
        c.element_durations_ms[i] = s.durations_ms[i];
        c.element_gaps_ms[i] = i < s.gaps_ms.size() ? s.gaps_ms[i] : 0.0f;
    }
    c.element_count = static_cast<int>(s.durations_ms.size());
    return c;
}

PendingSlot slot(char ch, const char* elements, float confidence, float gap_weight)
{
    PendingSlot p;
    p.ch = ch;
    p.confidence = confidence;
    std::strcpy(p.elements, elements);
    p.element_count = static_cast<int>(std::strlen(elements));
    for (int i = 0; i < p.element_count; ++i)
        p.durations_ms[i] = elements[i] == '.' ? 60.0f : 180.0f;
    p.gap_weight = gap_weight;
    p.valid = true;
    return p;
}

// ---- deciding one character -----------------------------------------------

struct DecisionCase {
    const char* name;
    Setup setup;
    char expected;
    float confidence;
};

class CharacterDecision : public ::testing::TestWithParam<DecisionCase> {};

TEST_P(CharacterDecision, DecidesTheBufferedElements)
{
    const DecisionCase& d = GetParam();
    TimingClassifier c = classifier_for(d.setup);
    // Both slots start empty and the gap weight is heavy, so nothing merges or is released and the
    // decision stays in newer.
    c.emit_char(1.0f);

    EXPECT_EQ(c.newer.ch, d.expected);
    EXPECT_NEAR(c.newer.confidence, d.confidence, 0.005f);
    EXPECT_TRUE(c.newer.valid);
    // The count stays that of the buffered marks even when two were joined: the T made from 90 and
    // 80 ms still has 2.
    EXPECT_EQ(c.newer.element_count, static_cast<int>(d.setup.durations_ms.size()));
    EXPECT_EQ(c.element_count, 0);
    EXPECT_STREQ(c.elements, "");
}

// In template_mislabelled_dah both marks are labelled dits, yet the answer is A, so the template
// goes by the durations. In a join the gap counts as part of the mark: 90 + 10 + 80 = 180 ms gives
// T with the same 0.670 as a single 180 ms mark, and 150 + 15 + 130 = 295 ms falls just short of
// the 300 ms centre, hence 0.651.
INSTANTIATE_TEST_SUITE_P(
    Cases, CharacterDecision,
    ::testing::Values(
        // Up to the ninth mark only the 1:3 shape counts.
        DecisionCase{"template_s", {9, false, {60, 60, 60}, {}}, 'S', 0.85f},
        DecisionCase{"template_c", {0, false, {180, 60, 180, 60}, {}}, 'C', 0.85f},
        DecisionCase{"template_half_speed_r", {9, false, {30, 90, 30}, {}}, 'R', 0.85f},
        DecisionCase{"template_mislabelled_dah", {9, false, {60, 110}, {}}, 'A', 0.85f},
        DecisionCase{"template_nothing_fits", {9, false, {0.1f}, {}}, '?', 0.85f},
        // From the tenth mark on the learned model decides.
        DecisionCase{"likelihood_a_over_i", {10, false, {60, 180}, {}}, 'A', 0.670f},
        DecisionCase{"likelihood_s", {20, false, {60, 60, 60}, {}}, 'S', 0.848f},
        // A doubtful likelihood (S, 0.17) that the template (R) contradicts.
        DecisionCase{"doubt_becomes_unknown", {20, false, {40, 110, 60}, {}}, '?', 0.1f},
        DecisionCase{"two_short_marks_without_gap_model", {20, false, {90, 80}, {10}}, 'I', 0.519f},
        // A dah broken by a 10 ms drop-out; the template says I, but 0.67 > 0.35.
        DecisionCase{"dropout_joins_a_dah", {20, true, {90, 80}, {10}}, 'T', 0.670f},
        DecisionCase{"real_gap_stays_a_gap", {20, true, {60, 60}, {60}}, 'I', 0.848f},
        // Stretched marks, shortened gaps (100 ms dits, 57 ms gaps, as a
        // beacon keys): the normal gap of this sender is no drop-out.
        DecisionCase{"stretched_marks_keep_their_gaps_i", {20, true, {100, 100}, {57}, 100, 57}, 'I', 0.848f},
        DecisionCase{"stretched_marks_keep_their_gaps_h", {20, true, {100, 100, 100, 100}, {57, 57, 57}, 100, 57},
                     'H', 0.848f},
        DecisionCase{"stretched_marks_keep_their_gaps_b", {20, true, {300, 100, 100, 100}, {57, 57, 57}, 100, 57},
                     'B', 0.670f},
        // ... while a gap far under it still joins a broken dah.
        DecisionCase{"stretched_marks_dropout_joins_a_dah", {20, true, {150, 130}, {15}, 100, 57}, 'T', 0.651f},
        DecisionCase{"single_element_needs_no_dropout_search", {20, true, {180}, {}}, 'T', 0.670f}),
    [](const auto& info) { return info.param.name; });

TEST(LikelihoodDecision, ScoresAOverI)
{
    // A copy, so it outlives the temporary classifier. The untouched model gives A the same 0.670
    // as the row seeded with 60 ms.
    const dahdit_internal::DitDahHistogram marks = TimingClassifier{}.mark_histogram;
    const float durations[] = {60.0f, 180.0f};
    const Decision d = dahdit_internal::likelihood_decision(durations, 2, marks);
    EXPECT_EQ(d.ch, 'A');
    EXPECT_NEAR(d.score, -0.24f, 0.005f);
    // I scores about -1.86, so the margin is 1.62 and the confidence tanh(0.81).
    EXPECT_NEAR(d.confidence, std::tanh(0.81f), 0.002f);
}

// ---- merging with the pending characters ------------------------------------

struct MergeCase {
    const char* name;
    PendingSlot older;
    PendingSlot newer;
    std::vector<float> durations_ms;
    // Passed to emit_char: 0.2 lets a merge go ahead, 0.35 already prevents it.
    float gap_weight;
    bool gap_model;
    const char* released;  // what on_char receives
    char older_after;      // 0: empty
    char newer_after;
    float merged_confidence;  // of the repaired character; < 0 when none
};

class PendingMerge : public ::testing::TestWithParam<MergeCase> {};

TEST_P(PendingMerge, RepairsSplitCharactersThroughTheSlots)
{
    const MergeCase& m = GetParam();
    // Real one-dit gaps inside the buffered character.
    const std::vector<float> gaps(m.durations_ms.size(), 60.0f);
    TimingClassifier c = classifier_for({20, m.gap_model, m.durations_ms, gaps});
    c.older = m.older;
    c.newer = m.newer;
    std::string released;
    std::vector<float> confidences;
    c.on_char = [&](char ch, float confidence) {
        released += ch;
        confidences.push_back(confidence);
    };

    c.emit_char(m.gap_weight);

    EXPECT_EQ(released, m.released);
    EXPECT_EQ(c.older.valid ? c.older.ch : 0, m.older_after);
    EXPECT_EQ(c.newer.valid ? c.newer.ch : 0, m.newer_after);
    EXPECT_EQ(c.element_count, 0);
    if (m.merged_confidence < 0.0f)
        return;
    // A two-way merge leaves the repaired character in newer; a three-way merge empties both slots
    // and releases it at once, so its confidence is seen in the callback.
    if (c.newer.valid) {
        EXPECT_FLOAT_EQ(c.newer.confidence, m.merged_confidence);
        EXPECT_EQ(c.newer.element_count, static_cast<int>(std::strlen(c.newer.elements)));
        for (float d : c.newer.durations_ms)
            EXPECT_EQ(d, 0.0f);
        // The weight stored with newer survives, not the one passed in: 0.1 and not 0.2 in
        // three_way_miss_tries_two_way.
        EXPECT_EQ(c.newer.gap_weight, m.newer.gap_weight);
    } else {
        ASSERT_EQ(confidences.size(), 1u);
        EXPECT_FLOAT_EQ(confidences[0], m.merged_confidence);
    }
}

const std::vector<float> THREE_DITS = {60, 60, 60};

INSTANTIATE_TEST_SUITE_P(
    Cases, PendingMerge,
    ::testing::Values(
        MergeCase{"i_and_s_make_5", slot('T', "-", 0.9f, 1.0f), slot('I', "..", 0.9f, 0.2f),
                  THREE_DITS, 0.2f, true, "", 'T', '5', 0.85f},
        MergeCase{"e_e_and_s_make_5", slot('E', ".", 0.9f, 0.1f), slot('E', ".", 0.8f, 0.1f),
                  THREE_DITS, 0.2f, true, "5", 0, 0, 0.8f},
        // No code spells M+I+I, so the newer slot alone is tried: I+I is H.
        MergeCase{"three_way_miss_tries_two_way", slot('M', "--", 0.9f, 0.1f), slot('I', "..", 0.6f, 0.1f),
                  {60, 60}, 0.2f, true, "", 'M', 'H', 0.6f},
        MergeCase{"heavy_gap_keeps_them_apart", slot('T', "-", 0.9f, 1.0f), slot('I', "..", 0.9f, 0.2f),
                  THREE_DITS, 0.35f, true, "T", 'I', 'S', -1.0f},
        MergeCase{"needs_the_gap_model", slot('T', "-", 0.9f, 1.0f), slot('I', "..", 0.9f, 0.2f),
                  THREE_DITS, 0.2f, false, "T", 'I', 'S', -1.0f},
        MergeCase{"too_long_to_merge", slot('T', "-", 0.9f, 1.0f), slot('5', ".....", 0.9f, 0.2f),
                  {60, 60, 60, 60}, 0.2f, true, "T", '5', 'H', -1.0f},
        MergeCase{"no_code_for_the_pieces", slot('T', "-", 0.9f, 1.0f), slot('0', "-----", 0.9f, 0.2f),
                  THREE_DITS, 0.2f, true, "T", '0', 'S', -1.0f},
        MergeCase{"nothing_buffered_changes_nothing", slot('T', "-", 0.9f, 1.0f),
                  slot('I', "..", 0.9f, 0.2f), {}, 0.2f, true, "", 'T', 'I', -1.0f}),
    [](const auto& info) { return info.param.name; });

TEST(PendingShift, ACharacterIsReleasedTwoDecisionsLater)
{
    TimingClassifier c = classifier_for({20, false, {60}, {}});
    std::string released;
    c.on_char = [&](char ch, float) { released += ch; };
    // E, T, E, T in turn: the third call releases the first E and the fourth the first T, which
    // leaves the last two pending. emit_char empties the buffer, so each round fills it again.
    for (const float d : {60.0f, 180.0f, 60.0f, 180.0f}) {
        c.element_durations_ms[0] = d;
        c.elements[0] = d < c.mark_boundary() ? '.' : '-';
        c.element_count = 1;
        c.emit_char(1.0f);
    }
    EXPECT_EQ(released, "ET");
    EXPECT_EQ(c.older.ch, 'E');
    EXPECT_EQ(c.newer.ch, 'T');
}

// ---- dit re-seeding -----------------------------------------------------------

struct ReseedCase {
    const char* name;
    int marks;
    float dit_after_ms;
};

class DitReseeding : public ::testing::TestWithParam<ReseedCase> {};

// 50 and 150 ms fit A exactly at a dit of 50 ms, so a young model moves from 60 to 50 and its
// boundary from 120 to 100. At 14 marks the likelihood already chooses the character, but the dit
// still follows; at 15 the learned 60 ms stays.
TEST_P(DitReseeding, FollowsTheBestFittingCodeUntilTheFifteenthMark)
{
    const ReseedCase& r = GetParam();
    TimingClassifier c = classifier_for({r.marks, false, {50, 150}, {}});
    c.emit_char(1.0f);
    EXPECT_NEAR(c.dit_centre(), r.dit_after_ms, 1e-3f);
    EXPECT_NEAR(c.mark_boundary(), 2.0f * r.dit_after_ms, 2e-3f);
}

INSTANTIATE_TEST_SUITE_P(Cases, DitReseeding,
                         ::testing::Values(ReseedCase{"young_model", 5, 50.0f},
                                           ReseedCase{"fourteenth_mark", 14, 50.0f},
                                           ReseedCase{"fifteenth_mark", 15, 60.0f}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
