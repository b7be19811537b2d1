#include "timing/decoded_char.h"
#include "words/ham_vocab_matcher.h"
#include "words/word_post_processor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using dahdit_internal::HamVocabMatcher;
using dahdit_internal::WordPostProcessor;

namespace {

// Confidence codes, one per character: '9' 0.9, '2' 0.2 (doubtful), '3' 0.3,
// '6' 0.6, '7' 0.7, 'h' 0.65, 'f' 0.55.
float confidence_of(char code)
{
    switch (code) {
    case '9': return 0.9f;
    case '2': return 0.2f;
    case '3': return 0.3f;
    case '6': return 0.6f;
    case '7': return 0.7f;
    case 'h': return 0.65f;
    case 'f': return 0.55f;
    }
    ADD_FAILURE() << "unknown confidence code " << code;
    return 0.0f;
}

// A post-processor whose outputs are recorded.
struct Recorder {
    WordPostProcessor wpp;
    std::string text;
    std::vector<float> conf;
    std::vector<int> previews;

    Recorder()
    {
        wpp.on_char = [this](char ch, float k) {
            text += ch;
            conf.push_back(k);
        };
        wpp.on_preview = [this](const char*, int length) { previews.push_back(length); };
    }

    // '^' stands for a question mark the classifier read (..--..); '?' is a
    // character it could not read.
    void feed(const std::string& word, const std::string& codes = "", float otherwise = 0.9f)
    {
        for (size_t i = 0; i < word.size(); ++i)
            wpp.feed(word[i] == '^' ? dahdit_internal::DECODED_QUESTION_MARK : word[i],
                     i < codes.size() ? confidence_of(codes[i]) : otherwise);
    }
};

struct WordCase {
    const char* input;
    const char* input_conf;  // empty: every character at the suite's confidence
    const char* output;
    const char* output_conf;
};

std::ostream& operator<<(std::ostream& os, const WordCase& c) { return os << c.input; }

void expect_flushed(const WordCase& c, float confidence)
{
    Recorder r;
    r.feed(c.input, c.input_conf, confidence);
    r.wpp.flush_word();
    EXPECT_EQ(r.text, c.output);
    ASSERT_EQ(r.conf.size(), std::string(c.output_conf).size());
    for (size_t i = 0; i < r.conf.size(); ++i)
        EXPECT_FLOAT_EQ(r.conf[i], confidence_of(c.output_conf[i])) << "position " << i;
}

// Words decided with doubt (0.2 unless stated) are repaired.
class FlushedWord : public ::testing::TestWithParam<WordCase> {};

TEST_P(FlushedWord, GivesExpectedCharacters) { expect_flushed(GetParam(), 0.2f); }

INSTANTIATE_TEST_SUITE_P(
    Cases, FlushedWord,
    ::testing::Values(
        // Unreadable characters filled from the vocabulary.
        WordCase{"?", "", "K", "6"}, WordCase{"??", "", "AR", "66"},
        WordCase{"???", "", "QRZ", "666"}, WordCase{"T?", "", "TU", "26"},
        WordCase{"Q?Z", "", "QRZ", "262"}, WordCase{"5?9", "", "599", "262"},
        // The first 3-letter entry one away wins; the vocabulary comes before callsigns.
        WordCase{"CQ?", "", "CWX", "226"}, WordCase{"K1??", "", "KNOW", "2266"},
        // Callsign completion.
        WordCase{"K?ABC", "", "K0ABC", "27222"}, WordCase{"?1ABC", "", "A1ABC", "72222"},
        WordCase{"WX5??", "", "WX5AA", "22277"}, WordCase{"W??AB", "", "W0AAB", "27722"},
        WordCase{"K1???", "", "K1???", "22222"},
        // One character dropped.
        WordCase{"QSLL", "", "QSL", "hhh"}, WordCase{"FOUR", "", "FOR", "hhh"},
        WordCase{"RADIOO", "", "RADIO", "hhhhh"}, WordCase{"QRX?", "", "QRZ", "hhh"},
        WordCase{"HELO", "", "HER", "hhh"},
        // The least confident character is dropped first.
        WordCase{"THEYN", "99929", "THEN", "hhhh"}, WordCase{"THEYN", "99992", "THEY", "hhhh"},
        // Doubled first character, two or three characters dropped.
        WordCase{"DDHAT", "", "THAT", "6666"}, WordCase{"STATIONXX", "", "STATION", "6666666"},
        WordCase{"XXRADIO", "", "XRAY", "6666"},
        // Trigram stage: BEEN beats BEAM by more than the margin.
        WordCase{"BEAN", "", "BEEN", "hhhh"},
        // Bigram stage.
        WordCase{"TNK", "", "TNX", "fff"}, WordCase{"ABC", "", "AGC", "fff"},
        // One doubtful character is enough.
        WordCase{"BEAN", "9929", "BEEN", "hhhh"}, WordCase{"TNK", "992", "TNX", "fff"},
        // Left alone.
        WordCase{"TEH", "", "TEH", "222"}, WordCase{"THF", "", "THF", "222"},
        WordCase{"HELLLO", "", "HELLLO", "222222"}, WordCase{"ANTENA", "", "ANTENA", "222222"},
        WordCase{"STATON", "", "STATON", "222222"}, WordCase{"ADN", "", "ADN", "222"},
        WordCase{"XYZQW", "", "XYZQW", "22222"}, WordCase{"SOS", "", "SOS", "222"},
        WordCase{"5NN", "", "5NN", "222"}, WordCase{"12345", "", "12345", "22222"},
        WordCase{"A1", "", "A1", "22"}, WordCase{"QRZ", "399", "QRZ", "399"},
        // A question mark that was read is no character to fill.
        WordCase{"OK^", "", "OK?", "222"}, WordCase{"HW^", "", "HW?", "222"}));

// Words received cleanly (0.9) pass unchanged even when no vocabulary entry
// matches; an unreadable character still opens them to repair.
class ConfidentWord : public ::testing::TestWithParam<WordCase> {};

TEST_P(ConfidentWord, IsLeftAloneUnlessItHoldsAnUnreadableCharacter) { expect_flushed(GetParam(), 0.9f); }

INSTANTIATE_TEST_SUITE_P(
    Cases, ConfidentWord,
    ::testing::Values(WordCase{"QSLL", "", "QSLL", "9999"}, WordCase{"FOUR", "", "FOUR", "9999"},
                      WordCase{"BEAN", "", "BEAN", "9999"}, WordCase{"TNK", "", "TNK", "999"},
                      WordCase{"PAUL", "", "PAUL", "9999"}, WordCase{"ANDY", "", "ANDY", "9999"},
                      WordCase{"RPT", "", "RPT", "999"}, WordCase{"OPERATE", "", "OPERATE", "9999999"},
                      WordCase{"OK^", "", "OK?", "999"}, WordCase{"QRL^", "", "QRL?", "9999"},
                      WordCase{"QRX?", "", "QRZ", "hhh"}, WordCase{"Q?Z", "", "QRZ", "969"},
                      WordCase{"K?ABC", "", "K0ABC", "97999"}, WordCase{"THEYN", "99929", "THEN", "hhhh"}));

TEST(FlushedWordKnown, VocabularyAndGuardWordsPassUnchanged)
{
    auto check = [](const char* word) {
        Recorder r;
        r.feed(word);
        r.wpp.flush_word();
        EXPECT_EQ(r.text, word);
    };
    for (const char* word : HamVocabMatcher::VOCAB)
        check(word);
    for (const char* word : HamVocabMatcher::GUARD_WORDS)
        check(word);
}

TEST(WordStream, WordsAreReleasedBeforeTheirSeparator)
{
    Recorder r;
    r.wpp.feed('C', 0.9f);
    r.wpp.feed('Q', 0.8f);
    r.wpp.feed(' ', 0.3f);  // a blank always leaves at 1.0
    r.wpp.feed('D', 0.9f);
    r.wpp.feed('E', 0.7f);
    EXPECT_EQ(r.text, "CQ ");
    EXPECT_EQ(r.previews, (std::vector<int>{1, 2, 0, 1, 2}));

    r.wpp.flush_word();
    EXPECT_EQ(r.text, "CQ DE");
    EXPECT_EQ(r.conf, (std::vector<float>{0.9f, 0.8f, 1.0f, 0.9f, 0.7f}));
    EXPECT_EQ(r.previews, (std::vector<int>{1, 2, 0, 1, 2, 0}));

    r.wpp.flush_word();  // nothing gathered: no call at all
    EXPECT_EQ(r.previews.size(), 6u);
    EXPECT_EQ(r.text.size(), 5u);
}

TEST(WordStream, OtherSeparatorsKeepTheirConfidenceAndSplitWords)
{
    Recorder r;
    r.feed("W1AW");
    r.wpp.feed('/', 0.4f);
    r.feed("P");
    r.wpp.feed('.', 0.8f);
    EXPECT_EQ(r.text, "W1AW/P.");
    EXPECT_FLOAT_EQ(r.conf[4], 0.4f);
    EXPECT_FLOAT_EQ(r.conf[6], 0.8f);
}

TEST(WordStream, ThirtyThirdCharacterIsDropped)
{
    Recorder r;
    const std::string word(33, 'E');
    r.feed(word);
    ASSERT_EQ(r.previews.size(), 32u);
    EXPECT_EQ(r.previews.back(), 32);
    r.wpp.flush_word();
    EXPECT_EQ(r.text, std::string(32, 'E'));
}

TEST(WordStream, PreviewPointsAtTheGatheredCharacters)
{
    WordPostProcessor wpp;
    std::string seen;
    wpp.on_preview = [&](const char* word, int length) { seen.assign(word, length); };
    wpp.feed('Q', 0.9f);
    wpp.feed('R', 0.9f);
    EXPECT_EQ(seen, "QR");
}

TEST(WordStream, ClearedWordIsNeverPassedOn)
{
    Recorder r;
    r.feed("CQ");
    r.wpp.clear_word();
    r.wpp.flush_word();
    r.feed("DE ");
    EXPECT_EQ(r.text, "DE ");
    EXPECT_EQ(r.previews, (std::vector<int>{1, 2, 1, 2, 0}));
}

TEST(WordStream, EmptyOutputsAreSkippedAndTheWordStillEnds)
{
    WordPostProcessor wpp;
    for (char ch : std::string("QSLL"))
        wpp.feed(ch, 0.9f);
    wpp.flush_word();  // neither output bound: must not throw

    std::string text;
    wpp.on_char = [&](char ch, float) { text += ch; };
    wpp.feed('E', 0.9f);
    wpp.flush_word();
    EXPECT_EQ(text, "E");
}

}  // namespace
