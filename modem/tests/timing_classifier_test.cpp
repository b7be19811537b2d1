#include "transmit/morse_table.h"
#include "timing/timing_classifier.h"
#include "timing_golden.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using dahdit_internal::MorseTable;
using dahdit_internal::TimingClassifier;

namespace {

// The front end's default wpm_max of 60 sets this minimum dit.
constexpr float DEFAULT_MINIMUM_DIT_MS = 20.0f;

struct Output {
    std::string text;
    std::vector<float> confidences;
};

void bind(TimingClassifier& c, Output& out)
{
    c.on_char = [&out](char ch, float confidence) {
        out.text += ch;
        out.confidences.push_back(confidence);
    };
}

// Ideal keying of a text: 1 dit per dit and element gap, 3 per dah, letter
// and word gaps of the given dits (3 and 7 unless stretched, as Farnsworth
// spacing does); the text ends with a word gap. Weighting moves weight_dits
// from every space to the mark before it, as many transmitters key.
std::vector<TimedElement> ideal_keying(const std::string& text, float wpm, float letter_dits = 3.0f,
                                       float word_dits = 7.0f, float weight_dits = 0.0f)
{
    const float dit = 1200.0f / wpm;
    const float weight = weight_dits * dit;
    std::vector<TimedElement> out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == ' ')
            continue;
        const char* code = MorseTable::instance().code(text[i]);
        for (const char* e = code; *e; ++e) {
            out.push_back({true, (*e == '.' ? dit : 3.0f * dit) + weight});
            const bool word_ends = i + 1 == text.size() || text[i + 1] == ' ';
            out.push_back({false, (e[1] ? dit : (word_ends ? word_dits : letter_dits) * dit) - weight});
        }
    }
    return out;
}

template <typename Sequence>
void feed(TimingClassifier& c, const Sequence& sequence)
{
    for (const TimedElement& e : sequence) {
        if (e.is_mark)
            c.on_mark(e.duration_ms);
        else
            c.on_space(e.duration_ms);
    }
}

// ---- running dit estimate -------------------------------------------------

struct EstimateCase {
    const char* name;
    float estimate_before_ms;  // -1: no mark yet
    float minimum_dit_ms;
    float mark_ms;
    float expected_ms;
};

class RunningEstimate : public ::testing::TestWithParam<EstimateCase> {};

TEST_P(RunningEstimate, FollowsShorterMarksFastAndLongerOnesSlowly)
{
    const EstimateCase& e = GetParam();
    TimingClassifier c;
    c.running_dit_ms = e.estimate_before_ms;
    c.minimum_dit_ms = e.minimum_dit_ms;
    c.on_mark(e.mark_ms);

    EXPECT_NEAR(c.running_dit_ms, e.expected_ms, 1e-3f);
    // While the model is young every mark re-seeds it from the estimate.
    EXPECT_FLOAT_EQ(c.dit_centre(), c.running_dit_ms);
    EXPECT_FLOAT_EQ(c.dah_centre(), 3.0f * c.running_dit_ms);
    EXPECT_FLOAT_EQ(c.mark_boundary(), 2.0f * c.running_dit_ms);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunningEstimate,
    ::testing::Values(EstimateCase{"first_mark_starts_it", -1.0f, 0.0f, 60.0f, 60.0f},
                      EstimateCase{"a_dah_barely_moves_it", 60.0f, 0.0f, 180.0f, 60.06f},
                      EstimateCase{"at_most_a_quarter_down", 60.0f, 0.0f, 40.0f, 45.0f},
                      EstimateCase{"a_little_shorter_is_taken", 60.0f, 0.0f, 50.0f, 50.0f},
                      EstimateCase{"first_mark_below_minimum", -1.0f, 20.0f, 12.0f, 20.0f},
                      EstimateCase{"never_below_minimum", 25.0f, 20.0f, 12.0f, 20.0f}),
    [](const auto& info) { return info.param.name; });

TEST(TimingClassifierMarks, LabelsEachMarkAgainstTheBoundaryBeforeIt)
{
    TimingClassifier c;
    c.on_mark(60.0f);
    c.on_mark(180.0f);  // judged against the 120 ms boundary the first mark seeded
    EXPECT_STREQ(c.elements, ".-");
    EXPECT_EQ(c.element_count, 2);
    EXPECT_FLOAT_EQ(c.element_durations_ms[1], 180.0f);
}

TEST(TimingClassifierMarks, SeedingFromTheEstimateStopsAfterTheFourteenthMark)
{
    TimingClassifier c;
    for (int i = 0; i < 14; ++i)
        c.on_mark(i % 2 ? 180.0f : 60.0f);
    EXPECT_FLOAT_EQ(c.dit_centre(), c.running_dit_ms);

    c.on_mark(60.0f);
    // Now the histogram's own fit stands: two peaks at bin precision.
    EXPECT_TRUE(c.mark_converged());
    EXPECT_NE(c.dit_centre(), c.running_dit_ms);
    EXPECT_NEAR(c.dit_centre(), 60.0f, 1.5f);
}

TEST(TimingClassifierMarks, NinthElementIsReportedButNotBuffered)
{
    TimingClassifier c;
    std::vector<float> marks;
    int spaces = 0;
    c.on_element = [&](bool is_mark, float duration_ms, float confidence) {
        if (is_mark) {
            marks.push_back(duration_ms);
        } else {
            ++spaces;
            EXPECT_EQ(confidence, 0.5f);
        }
    };
    for (int i = 0; i < 9; ++i) {
        c.on_mark(60.0f + static_cast<float>(i));
        c.on_space(30.0f + static_cast<float>(i));
    }
    EXPECT_EQ(marks.size(), 9u);
    EXPECT_EQ(spaces, 9);
    EXPECT_EQ(c.element_count, 8);
    EXPECT_STREQ(c.elements, "........");
    EXPECT_FLOAT_EQ(c.element_durations_ms[7], 67.0f);
    EXPECT_FLOAT_EQ(c.element_gaps_ms[0], 30.0f);
    EXPECT_FLOAT_EQ(c.element_gaps_ms[6], 36.0f);
    EXPECT_EQ(c.element_gaps_ms[7], 0.0f);  // the gap after the eighth is dropped
}

TEST(TimingClassifierMarks, ElementConfidenceIsTheDistanceFromTheBoundaryInOctaves)
{
    const struct {
        float mark_ms;
        float confidence;
    } cases[] = {{240.0f, 1.0f}, {480.0f, 1.0f}, {60.0f, 1.0f}, {120.0f * std::sqrt(2.0f), 0.5f}, {120.0f, 0.0f}};
    for (const auto& e : cases) {
        TimingClassifier c;  // boundary 120 ms
        float reported = -1.0f;
        c.on_element = [&](bool, float, float confidence) { reported = confidence; };
        c.on_mark(e.mark_ms);
        EXPECT_NEAR(reported, e.confidence, 1e-5f) << e.mark_ms;
    }
}

// ---- spaces ---------------------------------------------------------------

struct GapCase {
    const char* name;
    float space_ms;      // after one 60 ms mark, so D = 60 ms
    int elements_after;  // still buffered
    bool decided;        // a character sits in the newer slot
    const char* output;
};

class GapClassification : public ::testing::TestWithParam<GapCase> {};

TEST_P(GapClassification, SplitsAtTwoAndFourDits)
{
    const GapCase& g = GetParam();
    TimingClassifier c;
    Output out;
    bind(c, out);
    c.on_mark(60.0f);
    ASSERT_FLOAT_EQ(c.current_dit(), 60.0f);
    c.on_space(g.space_ms);

    EXPECT_EQ(c.element_count, g.elements_after);
    EXPECT_EQ(c.newer.valid, g.decided);
    EXPECT_EQ(out.text, g.output);
    if (g.elements_after == 1) {
        EXPECT_FLOAT_EQ(c.element_gaps_ms[0], g.space_ms);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GapClassification,
    ::testing::Values(GapCase{"element_gap", 100.0f, 1, false, ""},
                      GapCase{"just_below_two_dits", 119.9f, 1, false, ""},
                      GapCase{"letter_gap_at_two_dits", 120.0f, 0, true, ""},
                      GapCase{"letter_gap_below_four_dits", 239.0f, 0, true, ""},
                      GapCase{"word_gap_at_four_dits", 240.0f, 0, false, "E "},
                      GapCase{"long_word_gap", 2000.0f, 0, false, "E "}),
    [](const auto& info) { return info.param.name; });

// Before twenty gaps are learned the letter threshold is two dits: twice the
// dit mark, or a dit mark and the element gap once the gaps show two classes
// that fit the marks (a letter gap is a dit mark and two element gaps long).
// Weighted keying needs the second: its letter gaps fall under twice the dit
// mark. Broken gaps of noise, with the real element gaps as the long class,
// must not lower it.
struct EarlyLetterCase {
    const char* name;
    float mark_ms;
    float short_gap_ms;
    float long_gap_ms;
    float probe_ms;
    bool ends_letter;
};

class EarlyLetterThreshold : public ::testing::TestWithParam<EarlyLetterCase> {};

TEST_P(EarlyLetterThreshold, FollowsTheElementGapOnlyWhenItFitsTheMarks)
{
    const EarlyLetterCase& k = GetParam();
    TimingClassifier c;
    c.minimum_dit_ms = DEFAULT_MINIMUM_DIT_MS;
    for (int i = 0; i < 4; ++i)
        feed(c, std::vector<TimedElement>{
                    {true, k.mark_ms}, {false, k.short_gap_ms}, {true, k.mark_ms}, {false, k.long_gap_ms}});
    ASSERT_TRUE(c.gap_histogram.converged);
    ASSERT_FALSE(c.gap_model);
    c.on_mark(k.mark_ms);
    c.on_space(k.probe_ms);
    EXPECT_EQ(c.element_count == 0, k.ends_letter);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EarlyLetterThreshold,
    ::testing::Values(EarlyLetterCase{"weighted_letter_gap", 84.0f, 36.0f, 156.0f, 140.0f, true},
                      EarlyLetterCase{"weighted_element_gap", 84.0f, 36.0f, 156.0f, 60.0f, false},
                      EarlyLetterCase{"noise_keeps_two_dits", 70.0f, 42.0f, 122.0f, 130.0f, false},
                      EarlyLetterCase{"noise_letter_gap", 70.0f, 42.0f, 122.0f, 150.0f, true}),
    [](const auto& info) { return info.param.name; });

TEST(TimingClassifierSpaces, WordGapWithoutListenerDropsThePendingCharacters)
{
    for (const bool bound_from_start : {true, false}) {
        TimingClassifier c;
        Output out;
        if (bound_from_start)
            bind(c, out);
        c.on_mark(60.0f);
        c.on_space(150.0f);
        c.on_mark(60.0f);
        c.on_space(300.0f);
        EXPECT_FALSE(c.newer.valid);
        EXPECT_FALSE(c.older.valid);

        bind(c, out);
        c.on_mark(180.0f);
        c.on_space(300.0f);
        EXPECT_EQ(out.text, bound_from_start ? "EE T " : "T ") << bound_from_start;
    }
}

TEST(TimingClassifierSpaces, ReleasePendingEmitsOlderThenNewer)
{
    TimingClassifier c;
    Output out;
    bind(c, out);
    feed(c, std::vector<TimedElement>{{true, 60.0f}, {false, 150.0f}, {true, 180.0f}, {false, 150.0f}});
    ASSERT_TRUE(c.older.valid && c.newer.valid);
    EXPECT_EQ(out.text, "");
    c.release_pending();
    EXPECT_EQ(out.text, "ET");
    EXPECT_FALSE(c.older.valid || c.newer.valid);
    EXPECT_EQ(c.newer.gap_weight, 1.0f);
}

// ---- word spacing across speeds -------------------------------------------

// Fast letter gaps (below the word histogram's 100 ms floor) once switched the
// word model on without a seed, leaving the word threshold far above every
// word gap: above about 36 WPM a whole transmission came out as one word.
class WordSpacing : public ::testing::TestWithParam<float> {};

TEST_P(WordSpacing, EveryWordGapBecomesASpace)
{
    const std::string text = "VVV CQ CQ DE W1AW W1AW K";
    TimingClassifier c;
    c.minimum_dit_ms = DEFAULT_MINIMUM_DIT_MS;
    Output out;
    bind(c, out);
    feed(c, ideal_keying(text, GetParam()));
    EXPECT_EQ(out.text, text + " ");
}

INSTANTIATE_TEST_SUITE_P(Speeds, WordSpacing, ::testing::Values(12.0f, 20.0f, 40.0f, 50.0f, 60.0f),
                         [](const auto& info) { return std::to_string(static_cast<int>(info.param)) + "wpm"; });

// Word spacing is learned from the first pair of long gaps that differ, not
// only from the first pair: a text that opens with a word of three letters
// shows two letter gaps first, and with Farnsworth spacing (letter gaps past
// four dits) every letter then came out as a word. Once learned, letter gaps
// must still weigh enough to keep their letters apart (TEST, not NST). The
// first word comes before any word gap and may come out split.
// Weighted keying (marks 0.4 dit long, gaps as much short) once lost its
// dahs to the dit after a run of them (599 -> 5ESHH...), and its letter gaps,
// under twice the mark dit, ran the letters of the first words together
// until twenty gaps were learned.
struct SpacingCase {
    const char* name;
    const char* text;
    float wpm;
    float letter_dits;
    float word_dits;
    float weight_dits = 0.0f;
};

class LearnedWordSpacing : public ::testing::TestWithParam<SpacingCase> {};

TEST_P(LearnedWordSpacing, KeepsLettersAndWordsApart)
{
    const SpacingCase& k = GetParam();
    TimingClassifier c;
    c.minimum_dit_ms = DEFAULT_MINIMUM_DIT_MS;
    Output out;
    bind(c, out);
    feed(c, ideal_keying(k.text, k.wpm, k.letter_dits, k.word_dits, k.weight_dits));
    const std::string text = k.text;
    const std::string after_first_word = text.substr(text.find(' ')) + " ";
    ASSERT_GT(out.text.size(), after_first_word.size()) << out.text;
    EXPECT_EQ(out.text.substr(out.text.size() - after_first_word.size()), after_first_word) << out.text;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, LearnedWordSpacing,
    ::testing::Values(SpacingCase{"farnsworth", "VVV TEST DE W1AW K", 20.0f, 6.0f, 14.0f},
                      SpacingCase{"farnsworth_slow", "VVV THE BAND IS OPEN", 25.0f, 9.0f, 21.0f},
                      SpacingCase{"long_letter_gaps_by_hand", "VVV TEST DE K1ABC K", 20.0f, 4.5f, 9.0f},
                      SpacingCase{"standard_spacing", "VVV VVV TEST DE K1ABC", 20.0f, 3.0f, 7.0f},
                      SpacingCase{"standard_spacing_fast", "VVV VVV TEST DE K1ABC", 40.0f, 3.0f, 7.0f},
                      SpacingCase{"weighted_figures", "ZL6TX 599 3 TU 4X9WVK CQ TEST 4X9WVK", 10.0f, 3.0f, 7.0f,
                                  0.4f},
                      SpacingCase{"weighted_slow", "TNX FER QSO 73 ES GL", 5.0f, 3.0f, 7.0f, 0.4f},
                      SpacingCase{"weighted", "PLEASE QSL VIA THE BUREAU", 20.0f, 3.0f, 7.0f, 0.4f},
                      SpacingCase{"weighted_fast", "CONDITIONS ARE POOR WITH DEEP QSB", 40.0f, 3.0f, 7.0f, 0.4f},
                      SpacingCase{"light", "CQ CQ DE W1AW W1AW K", 20.0f, 3.0f, 7.0f, -0.3f}),
    [](const auto& info) { return info.param.name; });

// ---- recorded sequences ---------------------------------------------------

struct GoldenCase {
    const char* name;
    const TimedElement* sequence;
    size_t length;
    float hint_dit_ms;  // 0: no speed hint
    const char* expected;
};

class GoldenSequence : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenSequence, DecodesTheRecordedText)
{
    const GoldenCase& g = GetParam();
    TimingClassifier c;
    if (g.hint_dit_ms > 0.0f)
        c.apply_speed_hint(g.hint_dit_ms);
    c.minimum_dit_ms = DEFAULT_MINIMUM_DIT_MS;
    Output out;
    bind(c, out);
    feed(c, std::vector<TimedElement>(g.sequence, g.sequence + g.length));
    EXPECT_EQ(out.text, g.expected);
    for (float confidence : out.confidences) {
        EXPECT_GE(confidence, 0.0f);
        EXPECT_LE(confidence, 1.0f);
    }
}

#define GOLDEN(seq) seq, sizeof(seq) / sizeof(seq[0])

INSTANTIATE_TEST_SUITE_P(
    Recorded, GoldenSequence,
    ::testing::Values(
        GoldenCase{"ideal_hinted", GOLDEN(CQ_IDEAL_20WPM), 60.0f, "CQ CQ DE W1AW K "},
        GoldenCase{"jittered_hinted", GOLDEN(CQ_JITTER_20WPM), 60.0f, "CQ CQ DE W1AW K "},
        GoldenCase{"jittered_hint_too_fast", GOLDEN(CQ_JITTER_30WPM), 40.0f, "CQ CQ DE W1AW K "},
        // Without a hint the leading dah sets the first estimate to three dits,
        // so the first word runs together while the estimate comes down.
        GoldenCase{"ideal_cold_start", GOLDEN(CQ_IDEAL_20WPM), 0.0f, "? CQ DE W1AW K "},
        GoldenCase{"jittered_cold_start", GOLDEN(CQ_JITTER_20WPM), 0.0f, "? CQ DE W1AW K "}),
    [](const auto& info) { return info.param.name; });

TEST(GoldenSequenceConfidence, IdealKeyingGivesTheExpectedConfidences)
{
    TimingClassifier c;
    c.apply_speed_hint(60.0f);
    c.minimum_dit_ms = DEFAULT_MINIMUM_DIT_MS;
    Output out;
    bind(c, out);
    feed(c, CQ_IDEAL_20WPM);
    // Template decisions carry 0.85 until the tenth mark, word spaces 1.0.
    const std::vector<float> expected = {0.85f, 0.85f, 1.0f,  0.67f, 0.89f, 1.0f,  0.65f, 0.65f,
                                         1.0f,  0.65f, 0.65f, 0.65f, 0.65f, 1.0f,  0.65f, 1.0f};
    ASSERT_EQ(out.confidences.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(out.confidences[i], expected[i], 0.01f) << i << " " << out.text[i];
}

// ---- speed lock and clears ------------------------------------------------

TEST(TimingClassifierSpeedLock, FiresAtTheTwentiethMarkAndAgainOnlyAfterTwentyMoreAfterRescan)
{
    TimingClassifier c;
    c.minimum_dit_ms = DEFAULT_MINIMUM_DIT_MS;
    for (int round = 0; round < 2; ++round) {
        for (int i = 1; i < 20; ++i) {
            c.on_mark(i % 2 ? 60.0f : 180.0f);
            ASSERT_EQ(c.check_speed_lock(), 0.0f) << round << " mark " << i;
        }
        c.on_mark(180.0f);
        const float wpm = c.check_speed_lock();
        EXPECT_NEAR(wpm, 20.0f, 0.5f) << round;
        EXPECT_FLOAT_EQ(c.configured_dit_ms, 1200.0f / wpm);
        EXPECT_FLOAT_EQ(c.running_dit_ms, 1200.0f / wpm);
        EXPECT_FLOAT_EQ(c.minimum_dit_ms, 0.7f * 1200.0f / wpm);

        c.rescan();
        EXPECT_EQ(c.running_dit_ms, -1.0f);
        EXPECT_EQ(c.configured_dit_ms, 0.0f);
        EXPECT_EQ(c.mark_count(), 0);
        EXPECT_FALSE(c.mark_converged());
    }
}

TEST(TimingClassifierSpeedLock, OneClassOfMarksNeverLocks)
{
    TimingClassifier c;
    for (int i = 0; i < 40; ++i)
        c.on_mark(60.0f);
    EXPECT_EQ(c.check_speed_lock(), 0.0f);
    EXPECT_EQ(c.configured_dit_ms, 0.0f);
}

struct ReseedCase {
    const char* name;
    float configured_dit_ms;
    float estimate_ms;
    float dit_centre_ms;
};

class ClearAndReseed : public ::testing::TestWithParam<ReseedCase> {};

TEST_P(ClearAndReseed, ForgetsTheTransmissionAndRestartsFromTheConfiguredDit)
{
    const ReseedCase& r = GetParam();
    TimingClassifier c;
    c.minimum_dit_ms = DEFAULT_MINIMUM_DIT_MS;
    feed(c, CQ_IDEAL_20WPM);
    c.on_mark(60.0f);  // leave an element buffered too
    ASSERT_TRUE(c.gap_model);
    c.configured_dit_ms = r.configured_dit_ms;

    c.clear_and_reseed();
    EXPECT_EQ(c.running_dit_ms, r.estimate_ms);
    EXPECT_EQ(c.dit_centre(), r.dit_centre_ms);
    EXPECT_EQ(c.dah_centre(), 3.0f * r.dit_centre_ms);
    EXPECT_EQ(c.mark_boundary(), 2.0f * r.dit_centre_ms);
    EXPECT_EQ(c.element_count, 0);
    EXPECT_FALSE(c.gap_model || c.word_model);
    EXPECT_FALSE(c.newer.valid || c.older.valid);
    EXPECT_EQ(c.first_long_gap_ms, -1.0f);
    EXPECT_EQ(c.mark_count() + c.gap_histogram.count + c.word_histogram.count, 0);
    EXPECT_EQ(c.gap_boundary(), 130.0f);
    EXPECT_EQ(c.word_histogram.boundary, 500.0f);
    EXPECT_EQ(c.minimum_dit_ms, DEFAULT_MINIMUM_DIT_MS);
}

INSTANTIATE_TEST_SUITE_P(Cases, ClearAndReseed,
                         ::testing::Values(ReseedCase{"configured", 50.0f, 50.0f, 50.0f},
                                           ReseedCase{"none", 0.0f, -1.0f, 60.0f},
                                           ReseedCase{"too_slow_to_seed", 2500.0f, 2500.0f, 60.0f}),
                         [](const auto& info) { return info.param.name; });

TEST(TimingClassifierHint, StartsFromTheHintedSpeed)
{
    TimingClassifier c;
    c.apply_speed_hint(48.0f);
    EXPECT_EQ(c.running_dit_ms, 48.0f);
    EXPECT_EQ(c.configured_dit_ms, 48.0f);
    EXPECT_FLOAT_EQ(c.minimum_dit_ms, 33.6f);
    EXPECT_EQ(c.mark_boundary(), 96.0f);
    // A slower sender cannot drag the dit above the hint.
    c.on_mark(100.0f);
    EXPECT_EQ(c.current_dit(), 48.0f);
}

}  // namespace
