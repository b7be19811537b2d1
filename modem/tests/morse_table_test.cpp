/*
 * Checks text-to-Morse rendering through the public call, then the lookup table and prosign search
 * beneath it, including truncated output and rejected arguments.
 */
#include "dahdit.h"
#include "transmit/morse_table.h"

#include <gtest/gtest.h>

#include <string>

using dahdit_internal::MorseTable;
using dahdit_internal::find_prosign;

namespace {

struct MorseCase {
    const char* text;
    // Passed as the output size in place of the real one, so it must not exceed the 256 bytes of
    // the test's buffer.
    int capacity;
    const char* expected;
};

class TextToMorse : public ::testing::TestWithParam<MorseCase> {};

TEST_P(TextToMorse, RendersCodes)
{
    const MorseCase& c = GetParam();
    char out[256];
    ASSERT_EQ(dahdit_text_to_morse(c.text, out, c.capacity), 0);
    EXPECT_EQ(std::string(out), c.expected);
}

// A space becomes a slash joined to the code before it, and unmapped bytes vanish without an
// error. Capacity counts the terminator: with 6, SOS keeps five characters and is cut inside the
// O.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextToMorse,
    ::testing::Values(MorseCase{"SOS", 256, "... --- ..."},
                      MorseCase{"a b", 256, ".-/ -..."},
                      MorseCase{"hi you", 256, ".... ../ -.-- --- ..-"},
                      MorseCase{"A1?", 256, ".- .---- ..--.."},
                      MorseCase{"\xc3\xa9", 256, ""},
                      MorseCase{"#", 256, ""},
                      MorseCase{"E", 2, "."},
                      MorseCase{"T E", 2, "-"},
                      MorseCase{" E", 256, "/ ."},
                      MorseCase{"A  B", 256, ".-/ / -..."},
                      MorseCase{"SOS", 6, "... -"}));

TEST(TextToMorseRejects, BadArguments)
{
    // The preset text shows that a refused call leaves the buffer untouched.
    char out[8] = "keep";
    EXPECT_EQ(dahdit_text_to_morse("E", out, 1), -1);
    EXPECT_EQ(dahdit_text_to_morse(nullptr, out, 8), -1);
    EXPECT_EQ(dahdit_text_to_morse("E", nullptr, 8), -1);
    EXPECT_EQ(std::string(out), "keep");
}

TEST(MorseTableLookup, TableShape)
{
    const MorseTable& t = MorseTable::instance();
    int candidates = 0;
    for (int ch = 0; ch < 128; ++ch)
        candidates += t.is_candidate(ch) ? 1 : 0;
    EXPECT_EQ(candidates, 53);  // 54 entries, the space is not a code
    EXPECT_STREQ(t.code(' '), " ");
    EXPECT_STREQ(t.code('_'), "..-.-");
    // The table holds no lower case, though the rendering cases above accept it.
    EXPECT_EQ(t.code('a'), nullptr);
    EXPECT_EQ(t.find_exact(".-.-."), '+');
    EXPECT_EQ(t.find_exact("......."), 0);
}

TEST(MorseTableLookup, Prosigns)
{
    EXPECT_STREQ(find_prosign("AR", 2), ".-.-.");
    EXPECT_STREQ(find_prosign("CL", 2), "-.-..-..");
    EXPECT_EQ(find_prosign("ar", 2), nullptr);
    EXPECT_EQ(find_prosign("", 0), nullptr);
    // Compares pointers, not contents: both calls must return the same stored string.
    EXPECT_EQ(find_prosign("ARX", 2), find_prosign("AR", 2));  // length bounds the name
}

}  // namespace
