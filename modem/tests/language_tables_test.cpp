/*
 * Pins the language tables and the lookups that read them: letter trigrams, word frequencies, the
 * vocabulary and guard lists, and letter pairs. Structural rules such as sorting and value ranges
 * are checked over whole tables, while anchor entries and sums reveal rows that were shifted or
 * mistyped. The scoring and matching tests then show how the entries combine, from padded trigrams
 * plus a frequency bonus to the nearest vocabulary word with '?' as a wildcard. Expected values
 * are literals, so a deliberate change to a table has to be made here too.
 */
#include "words/bigram_scorer.h"
#include "words/ham_vocab_matcher.h"
#include "words/ngram_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

using dahdit_internal::BigramScorer;
using dahdit_internal::HamVocabMatcher;
using dahdit_internal::NgramModel;

namespace {

constexpr int B = NgramModel::BOUNDARY;

// Accepts capital letters and '_' without checking; another character would give an index outside
// its row.
int sym(char c) { return c == '_' ? B : c - 'A'; }

int trigram(const char* abc)
{
    // The table is flat, with the first symbol most significant. THE is 19, 7, 4, so its index is
    // (19 * 27 + 7) * 27 + 4 = 14044.
    return NgramModel::TRIGRAM[(sym(abc[0]) * 27 + sym(abc[1])) * 27 + sym(abc[2])];
}

int length(const char* word) { return static_cast<int>(std::strlen(word)); }

TEST(TrigramTable, EntriesFollowTheQuantisationRules)
{
    std::map<int, int> histogram;
    // Zero and -128 are excluded, so an entry left at zero by a short initialiser shows up here.
    for (signed char v : NgramModel::TRIGRAM) {
        EXPECT_GE(v, -127);
        EXPECT_LE(v, -1);
        ++histogram[v];
    }
    int runner_up = 0;
    for (const auto& [value, count] : histogram)
        if (value != -52)
            runner_up = std::max(runner_up, count);
    // If -52 never occurs, operator[] inserts a zero and the comparison fails as it should. The
    // factor of two makes a mere tie for the most common value fail as well.
    EXPECT_GT(histogram[-52], 2 * runner_up) << "the no-data value must dominate";
    // Scoring starts with two boundaries before the first letter, so this context is read for
    // every word. With one value throughout, the opening letter adds the same amount whichever
    // letter it is.
    for (int c = 0; c < NgramModel::SYMBOLS; ++c)
        EXPECT_EQ(NgramModel::TRIGRAM[(B * 27 + B) * 27 + c], -52) << c;
}

TEST(TrigramTable, AnchorEntries)
{
    // The anchors cover whole words, so an error can be placed: _TH, THE and HE_ are the entries
    // that the score of THE reads after its opening one.
    const struct {
        const char* abc;  // "_" is the word boundary
        int value;
    } anchors[] = {{"_TH", -9},  {"THE", -9},  {"HE_", -6},  {"AND", -10}, {"ND_", -5},
                   {"ING", -16}, {"NG_", -4},  {"_QR", -16}, {"QRZ", -61}, {"RZ_", -29},
                   {"_CQ", -67}, {"CQ_", -14}, {"_E_", -103}};
    for (const auto& a : anchors)
        EXPECT_EQ(trigram(a.abc), a.value) << a.abc;
}

// The order matters to frequency(), which finds rows by bisection and would miss words in an
// unsorted list.
TEST(WordFrequencyList, SortedUpperCaseWordsWithScoresFrom54)
{
    int at_floor = 0;
    for (int i = 0; i < NgramModel::WORD_FREQ_SIZE; ++i) {
        const NgramModel::WordFreq& row = NgramModel::WORD_FREQ[i];
        const int n = length(row.word);
        // With no row shorter than three letters, one-letter and two-letter words cannot earn a
        // frequency bonus.
        EXPECT_GE(n, 3) << row.word;
        EXPECT_LE(n, 18) << row.word;
        EXPECT_TRUE(std::all_of(row.word, row.word + n, [](char c) { return c >= 'A' && c <= 'Z'; }))
            << row.word;
        EXPECT_GE(row.score, 54) << row.word;
        if (i > 0) {
            // Strictly less, so a duplicate fails as well as a wrong order; two rows for one word
            // could carry different scores.
            EXPECT_LT(std::strcmp(NgramModel::WORD_FREQ[i - 1].word, row.word), 0) << row.word;
        }
        at_floor += row.score == 54 ? 1 : 0;
    }
    // The exact number of rows at the lowest score notices a word added, lost or rescored there
    // even when the list is still sorted.
    EXPECT_EQ(at_floor, 1108);
    EXPECT_STREQ(NgramModel::WORD_FREQ[0].word, "ABBREVIATED");
    EXPECT_STREQ(NgramModel::WORD_FREQ[NgramModel::WORD_FREQ_SIZE - 1].word, "ZULU");
}

TEST(WordFrequencyList, AnchorRowsAndBisection)
{
    const struct {
        const char* word;
        int score;
    } anchors[] = {{"THE", 255},      {"AND", 249}, {"FROM", 226}, {"WITH", 217}, {"SOLAR", 212},
                   {"WAS", 206},      {"ACTIVITY", 201}, {"MAY", 201}, {"QSL", 197}, {"FOR", 195},
                   {"ABOUT", 128},    {"QRZ", 76},  {"LOGGED", 76}, {"QTH", 54},  {"RST", 54},
                   {"ZULU", 54},      {"ABBREVIATED", 54}};
    for (const auto& a : anchors)
        EXPECT_EQ(NgramModel::frequency(a.word, length(a.word)), a.score) << a.word;
    // Every row is found by bisection; near misses are not.
    for (const NgramModel::WordFreq& row : NgramModel::WORD_FREQ)
        ASSERT_EQ(NgramModel::frequency(row.word, length(row.word)), row.score) << row.word;
    // The misses probe the ends of the search and its word comparison: AAA sorts before the first
    // row and ZZZZ after the last, TH is a prefix of a row, THEE and ZULUS extend one, and the
    // empty word has no row. A miss is -1, which no listed word can score.
    for (const char* missing : {"AAA", "ZZZZ", "TH", "THEE", "ZULUS", ""})
        EXPECT_EQ(NgramModel::frequency(missing, length(missing)), -1) << missing;
    EXPECT_EQ(NgramModel::frequency("THEY", 3), 255) << "only `length` characters count";
}

// Every vocabulary word the trigram stage can score, in table order.
const struct {
    const char* word;
    float score;
} VOCAB_SCORES[] = {
    {"TIME", -12.005f}, {"GOOD", -10.771f}, {"VERY", -9.357f}, {"WELL", -8.462f},
    {"ALSO", -10.664f}, {"JUST", -6.894f}, {"BACK", -11.022f}, {"SOME", -9.887f},
    {"INTO", -9.038f}, {"WITH", -5.051f}, {"FROM", -3.539f}, {"THEY", -8.289f}, {"WILL", -5.613f},
    {"BEEN", -9.478f}, {"HAVE", -7.282f}, {"THAT", -8.411f}, {"THIS", -5.939f}, {"YOUR", -8.985f},
    {"WHAT", -12.78f}, {"WHEN", -9.651f}, {"THEN", -6.499f}, {"THAN", -8.373f}, {"MORE", -7.546f},
    {"LIKE", -9.813f}, {"OVER", -7.017f}, {"KNOW", -12.017f}, {"CALL", -6.063f},
    {"CITY", -11.438f}, {"NAME", -12.396f}, {"HERE", -9.021f}, {"FIND", -11.31f},
    {"COPY", -13.419f}, {"TEST", -7.852f}, {"SEND", -10.994f}, {"BEST", -9.369f},
    {"NEXT", -10.398f}, {"HEAR", -11.186f}, {"BEAM", -13.483f}, {"BAND", -6.229f},
    {"WIRE", -12.844f}, {"YAGI", -11.615f}, {"LOOP", -12.017f}, {"LINK", -14.377f},
    {"FREQ", -12.464f}, {"GAIN", -11.311f}, {"LOSS", -11.502f}, {"MAST", -10.096f},
    {"LINE", -11.375f}, {"OPEN", -10.736f}, {"CLOSE", -15.148f}, {"POWER", -9.878f},
    {"SPEED", -10.61f}, {"RADIO", -8.518f}, {"MORSE", -12.819f}, {"CODED", -11.757f},
    {"PHONE", -13.411f}, {"METER", -7.338f}, {"WATTS", -13.714f}, {"TOWER", -12.077f},
    {"CABLE", -13.099f}, {"AUDIO", -14.892f}, {"NOISE", -14.509f}, {"SIGNAL", -10.773f},
    {"STATION", -10.39f}, {"OPERATOR", -18.914f}, {"ANTENNA", -18.769f}, {"DECODER", -17.572f},
    {"ENCODER", -21.278f}, {"MESSAGE", -20.388f}, {"CONTACT", -15.375f}, {"BOSTON", -20.128f},
    {"LONDON", -19.362f}, {"PARIS", -13.802f}, {"TOKYO", -24.026f}, {"SYDNEY", -26.454f},
    {"ALPHA", -20.196f}, {"BRAVO", -18.535f}, {"CHARLIE", -24.669f}, {"DELTA", -13.778f},
    {"ECHO", -17.832f}, {"FOXTROT", -19.813f}, {"GOLF", -14.317f}, {"HOTEL", -16.937f},
    {"INDIA", -11.104f}, {"JULIET", -16.426f}, {"KILO", -17.001f}, {"LIMA", -13.103f},
    {"MIKE", -12.272f}, {"NOVEMBER", -8.974f}, {"OSCAR", -20.324f}, {"PAPA", -17.32f},
    {"QUEBEC", -20.959f}, {"ROMEO", -17.001f}, {"SIERRA", -23.071f}, {"TANGO", -19.557f},
    {"UNIFORM", -16.809f}, {"VICTOR", -14.892f}, {"WHISKEY", -17.193f}, {"XRAY", -13.167f},
    {"YANKEE", -19.429f}, {"ZULU", -15.915f}, {"ARRL", -9.971f}, {"IARU", -22.241f},
    {"RSGB", -8.582f}, {"DARC", -12.014f}, {"JARL", -11.885f}, {"SOLAR", -5.749f},
    {"WIND", -7.743f}, {"PERIOD", -17.731f}, {"LEVEL", -14.033f}, {"ACTIVITY", -9.201f},
    {"MARCH", -6.628f}, {"REGION", -10.078f}, {"REFLECTED", -20.704f}, {"CONTINUED", -19.592f},
    {"FLUX", -4.526f}, {"INDEX", -8.767f}, {"STORM", -13.813f}, {"FIELD", -10.738f},
    {"PROTON", -15.567f}, {"FORECAST", -13.25f}, {"AURORA", -21.957f}, {"SUNSPOT", -7.639f},
    {"NORMAL", -14.506f}, {"MODERATE", -17.608f}, {"UNSETTLED", -18.257f}, {"DISTURBED", -23.324f},
    {"NORTH", -9.695f}, {"SOUTH", -13.547f}, {"EAST", -7.576f}, {"WEST", -8.218f},
    {"LUNAR", -23.068f}, {"INFLUENCE", -19.873f}, {"MINIMUM", -17.228f}, {"MAXIMUM", -12.115f},
    {"POLAR", -10.337f}, {"POLARITY", -20.192f}, {"CORONAL", -17.792f}, {"HOLE", -10.994f},
    {"STREAM", -18.85f}, {"FLARE", -8.36f}, {"FLARES", -10.486f},
};

// Walks the vocabulary and the expected scores in step, so a new word of four to ten characters
// needs a row at the same position in VOCAB_SCORES, and both uses of 142 must follow.
TEST(NgramScore, VocabularyTotalsToThreeDecimals)
{
    int scored = 0;
    for (const char* word : HamVocabMatcher::VOCAB) {
        const int n = length(word);
        // Skipped words do not advance the index, which keeps the two lists aligned across short
        // codes and long words.
        if (n < 4 || n > 10)
            continue;
        // Stops before reading past the last expected row if the vocabulary has grown.
        ASSERT_LT(scored, 142);
        // Fatal on purpose: after one word out of place, all later comparisons would be against
        // the wrong row.
        ASSERT_STREQ(word, VOCAB_SCORES[scored].word);
        EXPECT_NEAR(NgramModel::score(word, n), VOCAB_SCORES[scored].score, 0.0005f) << word;
        ++scored;
    }
    // Reaching the end with fewer words means that the vocabulary lost some from its tail, which
    // the loop alone would not notice.
    EXPECT_EQ(scored, 142);
}

// A word of n characters is padded with two boundaries in front and one behind, giving n + 1
// trigrams. Their sum is scaled by LOG_STEP before the bonus is added, so the bonus is not in
// table units.
TEST(NgramScore, SumsTrigramsBetweenBoundariesPlusFrequencyBonus)
{
    const float step = NgramModel::LOG_STEP;
    // E is not in the frequency list: boundary-boundary-E, then boundary-E-boundary.
    EXPECT_NEAR(NgramModel::score("E", 1), (-52 - 103) * step, 1e-4f);
    // A non-letter counts as a boundary: E, boundary, then the closing boundary
    // after a context without data.
    EXPECT_NEAR(NgramModel::score("E?", 2), (-52 - 103 - 52) * step, 1e-4f);
    // THE carries the full bonus of 3.
    EXPECT_NEAR(NgramModel::score("THE", 3), (-52 - 9 - 9 - 6) * step + 3.0f, 1e-4f);
}

// List order is part of the behaviour, because closest() settles ties in favour of the earlier
// entry. The duplicates are pinned so that tidying the lists does not go unnoticed.
TEST(VocabularyLists, CopiedInOrderWithDuplicates)
{
    EXPECT_STREQ(HamVocabMatcher::VOCAB[0], "AR");
    EXPECT_STREQ(HamVocabMatcher::VOCAB[HamVocabMatcher::VOCAB_SIZE - 1], "FLARES");
    EXPECT_STREQ(HamVocabMatcher::GUARD_WORDS[0], "ABLE");
    EXPECT_STREQ(HamVocabMatcher::GUARD_WORDS[HamVocabMatcher::GUARD_WORDS_SIZE - 1], "WRONG");
    auto occurrences = [](const char* const* list, int size, const char* word) {
        return std::count_if(list, list + size, [&](const char* w) { return std::strcmp(w, word) == 0; });
    };
    EXPECT_EQ(occurrences(HamVocabMatcher::VOCAB, HamVocabMatcher::VOCAB_SIZE, "559"), 2);
    EXPECT_EQ(occurrences(HamVocabMatcher::VOCAB, HamVocabMatcher::VOCAB_SIZE, "QSO"), 2);
    for (const char* word : {"MEANS", "NEVER", "THINK", "UNTIL"})
        EXPECT_EQ(occurrences(HamVocabMatcher::GUARD_WORDS, HamVocabMatcher::GUARD_WORDS_SIZE, word), 2)
            << word;
    int longest = 0;
    for (const char* word : HamVocabMatcher::VOCAB)
        longest = std::max(longest, length(word));
    // The constant is recomputed from the list, since a value too small would make closest() pass
    // over the longest entries without a word.
    EXPECT_EQ(longest, HamVocabMatcher::LONGEST_ENTRY) << "longer words skip the scan";
}

struct ClosestCase {
    const char* word;
    // The largest number of differing characters still accepted.
    int limit;
    const char* expected;  // nullptr: no match
};

// GoogleTest uses this to print the parameter. The cases have no name generator, as words such as
// "?" or an empty one are not valid test names, so the printed word is what identifies a failure.
std::ostream& operator<<(std::ostream& os, const ClosestCase& c) { return os << c.word; }

class VocabClosest : public ::testing::TestWithParam<ClosestCase> {};

TEST_P(VocabClosest, FirstEntryWithFewestDifferences)
{
    const ClosestCase& c = GetParam();
    const char* r = HamVocabMatcher::closest(c.word, length(c.word), c.limit);
    if (c.expected == nullptr) {
        // The message is built only when the check fails, and then r points to a word and can be
        // streamed.
        EXPECT_EQ(r, nullptr) << r;
    } else {
        EXPECT_STREQ(r, c.expected);
    }
}

// Lengths must agree: QRX matches itself, but QRX? finds nothing within one difference. A '?'
// costs nothing, so CQ? reaches CWX with just Q against W. BEAN is one letter from both BEEN and
// BEAM, and BEEN wins by standing first. A limit of 2 still returns the nearest word, as with TNK
// and TNX.
INSTANTIATE_TEST_SUITE_P(
    Cases, VocabClosest,
    ::testing::Values(ClosestCase{"QSO", 1, "QSO"}, ClosestCase{"?", 1, "K"},
                      ClosestCase{"CQ?", 1, "CWX"}, ClosestCase{"QRX", 1, "QRX"},
                      ClosestCase{"QRX?", 1, nullptr}, ClosestCase{"BEAN", 1, "BEEN"},
                      ClosestCase{"TNK", 2, "TNX"}, ClosestCase{"ABC", 2, "AGC"},
                      ClosestCase{"XQJ", 1, nullptr}, ClosestCase{"GEOMAGNETIX", 1, "GEOMAGNETIC"},
                      ClosestCase{"GEOMAGNETICS", 1, nullptr}, ClosestCase{"", 1, nullptr}));

TEST(VocabKnown, VocabularyOrGuardWithUnknownsAsWildcards)
{
    // THINK is a guard word and not in the vocabulary, so this passes only if the guard list is
    // searched too.
    EXPECT_TRUE(HamVocabMatcher::is_known("THINK", 5));
    EXPECT_TRUE(HamVocabMatcher::is_known("Q?Z", 3));
    EXPECT_TRUE(HamVocabMatcher::is_known("?????????????", 13)) << "UNDERSTANDING";
    // No differences are allowed here, unlike in closest(): swapped letters, an extra letter and a
    // missing one all make a word unknown.
    EXPECT_FALSE(HamVocabMatcher::is_known("TEH", 3));
    EXPECT_FALSE(HamVocabMatcher::is_known("QRZZ", 4));
    EXPECT_FALSE(HamVocabMatcher::is_known("QR", 2));
}

TEST(Bigram, MeanOverLetterPairsOfTheFirstEightCharacters)
{
    // Starts at a value no call can return, so the first check proves that the pair count is
    // really written.
    int pairs = -1;
    EXPECT_FLOAT_EQ(BigramScorer::average("TNK", 3, &pairs), 5.5f);
    EXPECT_EQ(pairs, 2);
    EXPECT_FLOAT_EQ(BigramScorer::average("ABC", 3, &pairs), 3.5f);
    // K1 and 1A are left out of the sum as well as the count, leaving AB and BC, so the mean
    // equals that of ABC. Counting them in the divisor would halve it.
    EXPECT_FLOAT_EQ(BigramScorer::average("K1ABC", 5, &pairs), 3.5f);
    EXPECT_EQ(pairs, 2) << "pairs with a digit are not counted";
    BigramScorer::average("ABCDEFGHIJ", 10, &pairs);
    // Ten letters hold nine pairs, but the first eight characters hold seven; the rest of a long
    // word has no influence.
    EXPECT_EQ(pairs, 7);
    // Without a pair the mean is defined as zero, which avoids dividing by a count of zero.
    EXPECT_FLOAT_EQ(BigramScorer::average("A", 1, &pairs), 0.0f);
    EXPECT_EQ(pairs, 0);
}

TEST(Bigram, TableCornersAndRows)
{
    // The first letter selects the row and the second the column, so T followed by H is entry 19 *
    // 26 + 7 = 501. Swapping the two would read the pair HT.
    auto at = [](char first, char second) { return BigramScorer::TABLE[(first - 'A') * 26 + (second - 'A')]; };
    EXPECT_EQ(at('A', 'A'), 3);
    EXPECT_EQ(at('A', 'Z'), 2);
    EXPECT_EQ(at('T', 'H'), 15);
    EXPECT_EQ(at('Q', 'U'), 8);
    EXPECT_EQ(at('Z', 'A'), 3);
    EXPECT_EQ(at('Z', 'Z'), 1);
    // Row sums catch a shifted or mistyped row.
    const int row_sums[26] = {170, 109, 130, 126, 191, 109, 110, 116, 166, 50, 77, 125, 118, 147, 178, 112, 41, 143, 158, 156, 127, 80, 112, 60, 113, 38};
    for (int r = 0; r < 26; ++r) {
        int sum = 0;
        for (int c = 0; c < 26; ++c)
            sum += BigramScorer::TABLE[r * 26 + c];
        EXPECT_EQ(sum, row_sums[r]) << static_cast<char>('A' + r);
    }
}

}  // namespace
