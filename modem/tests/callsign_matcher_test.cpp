/*
 * Pins how CallsignMatcher::fix fills the unknown characters of a damaged callsign and which words
 * is_callsign_shape accepts. fix works on a copy in the caller's buffer and stops at the first
 * filling that has the shape, so the tables expect one exact result, not merely a valid one. A
 * separate test covers lengths at which fix writes nothing.
 */
#include "words/callsign_matcher.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using dahdit_internal::CallsignMatcher;
using dahdit_internal::is_callsign_shape;

namespace {

struct FixCase {
    const char* source;
    bool fixed;
    const char* result;  // the destination afterwards, also after a failure
};

std::ostream& operator<<(std::ostream& os, const FixCase& c) { return os << c.source; }

class CallsignFix : public ::testing::TestWithParam<FixCase> {};

TEST_P(CallsignFix, FillsInSearchOrder)
{
    const FixCase& c = GetParam();
    const int length = static_cast<int>(std::strlen(c.source));
    char destination[16];
    // The fill holds no zero byte, so the string comparison below depends on fix terminating its
    // copy, after a failure too.
    std::memset(destination, '#', sizeof destination);
    EXPECT_EQ(CallsignMatcher::fix(c.source, length, destination), c.fixed);
    EXPECT_EQ(std::string(destination), c.result);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CallsignFix,
    ::testing::Values(
        // Digits are tried before letters, the first unknown changing slowest.
        FixCase{"K?ABC", true, "K0ABC"}, FixCase{"?1ABC", true, "A1ABC"},
        FixCase{"K1?", true, "K1A"}, FixCase{"K??", true, "K0A"}, FixCase{"?1?", true, "A1A"},
        FixCase{"W??AB", true, "W0AAB"}, FixCase{"??1AB", true, "AA1AB"},
        FixCase{"K1A??", true, "K1AAA"}, FixCase{"AB?CD", true, "AB0CD"},
        // Failures leave the copy equal to the source.
        FixCase{"ABC?E", false, "ABC?E"}, FixCase{"K1???", false, "K1???"},
        FixCase{"??ABCD", false, "??ABCD"},
        // Without unknowns only the shape is tested.
        FixCase{"K1ABC", true, "K1ABC"}, FixCase{"K12AB", false, "K12AB"}));

TEST(CallsignFixLength, OutsideThreeToSevenLeavesDestinationUntouched)
{
    // Two characters and eight, one past each end of the range.
    for (const char* source : {"K?", "K?ABCDEF"}) {
        char destination[16];
        std::memset(destination, '#', sizeof destination);
        EXPECT_FALSE(CallsignMatcher::fix(source, static_cast<int>(std::strlen(source)), destination));
        EXPECT_EQ(destination[0], '#') << source;
    }
}

struct ShapeCase {
    const char* word;
    bool shaped;
};

std::ostream& operator<<(std::ostream& os, const ShapeCase& c) { return os << c.word; }

class CallsignShape : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(CallsignShape, OneOrTwoLettersDigitOneToThreeLetters)
{
    const ShapeCase& c = GetParam();
    EXPECT_EQ(is_callsign_shape(c.word, static_cast<int>(std::strlen(c.word))), c.shaped);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CallsignShape,
    ::testing::Values(ShapeCase{"K1A", true}, ShapeCase{"K1ABC", true}, ShapeCase{"WX5AA", true},
                      ShapeCase{"AA1AB", true}, ShapeCase{"?1??", true}, ShapeCase{"1ABC", false},
                      ShapeCase{"ABC1D", false}, ShapeCase{"K1", false}, ShapeCase{"K1ABCD", false},
                      ShapeCase{"K12AB", false}, ShapeCase{"K1A2", false}));

}  // namespace
