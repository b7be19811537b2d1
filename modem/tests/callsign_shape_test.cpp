#include "dahdit.h"

#include <gtest/gtest.h>

#include <string>

TEST(CallsignShape, AcceptsWholeCallsAndPortableForms)
{
    for (const char* call : {"K1ABC", "K1A", "9A3AA", "3DA0XX", "VE7ABC", "G4XYZ/P", "EA8/DL1ABC", "DL1ABC/M",
                             "W1AW/4", "E51ABC", "A61AB", "F/G4XYZ", "2E0ABC"})
        EXPECT_EQ(dahdit_is_callsign(call), 1) << call;
}

TEST(CallsignShape, RefusesWordsThatAreNoCall)
{
    for (const char* word : {"", "K", "E", "<AR>", "<SK>", "AR", "SK", "CQ", "599", "5NN", "TEST", "K1", "1ABC",
                             "QRZ?", "K1AB?", "k1abc", "K1ABC/", "/P", "K1ABC/P/M", "ABCDEF", "K1ABCDEFGHIJKLMN"})
        EXPECT_EQ(dahdit_is_callsign(word), 0) << word;
    EXPECT_EQ(dahdit_is_callsign(nullptr), 0);
}

// A word runs until its terminator, however long: a long one is no call
// and is not read past the bound.
TEST(CallsignShape, LongTextIsNoCall)
{
    const std::string text = "K1ABC" + std::string(5000, 'A');
    EXPECT_EQ(dahdit_is_callsign(text.c_str()), 0);
}
