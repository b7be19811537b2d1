// Spots from word sequences, through the flat interface every program uses:
// the contexts that identify a station, the shapes of real callsigns, the
// busted-call check and the ten-minute rule.
#include "dahdit.h"
#include "spots/call_words.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// One stretch of words heard on one signal at one frequency. The order in the vector is the order
// of arrival. A case that leaves out the time has everything happen at 0, so only cases about
// elapsed time set it.
struct Sent {
    int signal;
    float freq_khz;
    const char* words;
    int64_t at = 0;
};

// What one callback reported. The call is held as a std::string, so it does not depend on the
// callback's pointer after the call returns.
struct Spot {
    std::string call;
    float freq_khz;
    bool cq;
};

// Receives each spot from the finder. The unnamed arguments are not checked by these tests.
void collect(const char* call, float freq_khz, float, float, int64_t, int cq, void* user)
{
    // The cast is valid only because spotted() registers the address of a vector of exactly this
    // type.
    static_cast<std::vector<Spot>*>(user)->push_back(Spot{call, freq_khz, cq != 0});
}

// Feeds the words in order to a finder made for this call alone, so no earlier copies or spot
// times carry over from one case to the next.
std::vector<Spot> spotted(const std::vector<Sent>& sent)
{
    std::vector<Spot> spots;
    // The finder gets the vector's address, so the vector has to outlive it.
    dahdit_spots* finder = dahdit_spots_create(collect, &spots);
    for (const Sent& s : sent) {
        std::istringstream words(s.words);
        std::string word;
        // Splitting is on whitespace only: "CQCQDEKA9PD/PKA9PD/PK" reaches the finder as a single
        // word.
        while (words >> word)
            dahdit_spots_word(finder, s.signal, word.c_str(), s.freq_khz, 12.0f, 24.0f, s.at);
    }
    // Destroyed while the vector is still in place, before it is handed back to the caller.
    dahdit_spots_destroy(finder);
    return spots;
}

// Keeps order and duplicates, so comparing the result also checks how many spots came and in what
// sequence.
std::vector<std::string> spots_of(const std::vector<Sent>& sent)
{
    std::vector<std::string> calls;
    for (const Spot& s : spotted(sent))
        calls.push_back(s.call);
    return calls;
}

using Calls = std::vector<std::string>;

TEST(SpotFinder, SpotsWhatIdentifiesAStation)
{
    struct Case {
        const char* name;
        std::vector<Sent> sent;
        Calls expected;
    };
    // In the ten-minute case four sendings give three spots. The one at 300 repeats the frequency
    // of the one at 0 and adds nothing, although its signal number differs; 7015.0 counts
    // separately. The one at 700 is spotted again, being 700 after the first spot but only 400
    // after the repeat, so a suppressed repeat must not restart the wait.
    const Case cases[] = {
        {"CQ TEST call", {{1, 7012.3f, "CQ TEST DL1ABC DL1ABC"}}, {"DL1ABC"}},
        {"CQ DE call twice", {{1, 7012.3f, "CQ CQ DE 9A3AA 9A3AA K"}}, {"9A3AA"}},
        {"TEST call", {{1, 7012.3f, "TEST VE7ABC TEST VE7ABC"}}, {"VE7ABC"}},
        {"call repeated", {{1, 7012.3f, "TU K1ABC K1ABC"}}, {"K1ABC"}},
        {"exchange without a call", {{1, 7012.3f, "599 001 TU 5NN 001"}}, {}},
        {"call without context", {{1, 7012.3f, "UR RST 599 K1ABC BK"}}, {}},
        {"a word that is no call", {{1, 7012.3f, "DE RIG CQ TEST HERE"}}, {}},
        {"portable", {{1, 7012.3f, "CQ DE G4XYZ/P G4XYZ/P K"}}, {"G4XYZ/P"}},
        {"prefixed", {{1, 7012.3f, "CQ CQ DE EA8/DL1ABC EA8/DL1ABC K"}}, {"EA8/DL1ABC"}},
        {"digit-letter prefix", {{1, 7012.3f, "CQ 3DA0XX 3DA0XX"}}, {"3DA0XX"}},
        {"busted one-off beside a call heard often",
         {{1, 7012.3f, "CQ DE W1AW W1AW"},
          {1, 7012.3f, "CQ DE W1AX"},
          {1, 7012.3f, "CQ DE W1AW W1AW"},
          {1, 7012.3f, "DE W1AW"}},
         {"W1AW"}},
        {"busted one-off heard first", {{1, 7012.3f, "DE W1AX CQ DE W1AW W1AW W1AW"}}, {"W1AW"}},
        {"busted in two places", {{1, 7000.4f, "CQ DE W9VEL/P W9VEL/P K CQ DE W9VID/P K CQ DE W9VEL/P"}}, {"W9VEL/P"}},
        {"word spaces missed", {{1, 7012.3f, "CQCQDEKA9PD/PKA9PD/PK"}, {2, 7014.0f, "CQ TEST SP5ISP5ITEST"}},
         {"KA9PD/P", "SP5I"}},
        {"second copy lost its last character", {{1, 7012.3f, "CQ DE UA5XX UA5X K"}}, {"UA5XX"}},
        {"first copy lost its first character", {{1, 7012.3f, "K3LJ OK3LJ K"}}, {"OK3LJ"}},
        {"second copy lost its first character", {{1, 7012.3f, "CQ TEST OE1RGB E1RGB"}}, {"OE1RGB"}},
        {"fragment missing two characters", {{1, 7012.3f, "CQ DE DL1ABC DL1A K"}}, {}},
        {"fragment too short", {{1, 7012.3f, "CQ DE S57R 7R K"}}, {}},
        {"fragment not beside the copy", {{1, 7012.3f, "CQ DE UA5XX K UA5X"}}, {}},
        {"run-together words without a call", {{1, 7012.3f, "CQCQCQ TESTK DEDE"}}, {}},
        {"near-identical call elsewhere is its own station",
         {{1, 7012.3f, "CQ DE W1AW W1AW W1AW"}, {2, 7020.0f, "CQ DE W1AX W1AX"}},
         {"W1AW", "W1AX"}},
        {"once per frequency in ten minutes",
         {{1, 7012.3f, "CQ TEST DL1ABC DL1ABC", 0},
          {2, 7012.3f, "CQ TEST DL1ABC DL1ABC", 300},
          {3, 7015.0f, "CQ TEST DL1ABC DL1ABC", 310},
          {4, 7012.3f, "CQ TEST DL1ABC DL1ABC", 700}},
         {"DL1ABC", "DL1ABC", "DL1ABC"}},
        {"two signals interleaved",
         {{1, 7012.3f, "CQ TEST"}, {2, 7013.0f, "CQ DE"}, {1, 7012.3f, "DL1ABC"}, {2, 7013.0f, "OK1XYZ"}, {1, 7012.3f, "DL1ABC"}, {2, 7013.0f, "OK1XYZ"}},
         {"DL1ABC", "OK1XYZ"}},
    };
    // An empty expected list is a real check here: it fails on any spot at all.
    for (const Case& c : cases)
        EXPECT_EQ(spots_of(c.sent), c.expected) << c.name;
}

// What a spotting network would refuse: a call read from another station's
// words, an unconfirmed single copy, and "CQ" for a station that only
// answered.
TEST(SpotFinder, SpotsOnlyConfirmedCallsOnTheirOwnFrequency)
{
    // Like the case above, but the expected text also carries the CQ mark, so a right call with a
    // wrong mark fails.
    struct Case {
        const char* name;
        std::vector<Sent> sent;
        std::vector<std::string> expected;  // call, and " CQ" when marked so
    };
    // Both frequency cases use signal 1 throughout, so the signal number alone cannot decide whose
    // words they are. At 7012.300 and 7012.515 the CQ must not pass to VE5LJ, while at 7012.300
    // and 7012.305 it must still reach WT1QT.
    const Case cases[] = {
        {"a caller heard after the runner's TEST, 215 Hz away",
         {{1, 7012.300f, "CQ WT1QT TEST"},
          {1, 7012.515f, "VE5LJ 5NN 201"},
          {1, 7012.300f, "TEST"},
          {1, 7012.515f, "VE5LJ 5NN"}},
         {}},
        {"the runner's own words a few hertz apart", {{1, 7012.300f, "CQ TEST"}, {1, 7012.305f, "WT1QT WT1QT"}},
         {"WT1QT CQ"}},
        {"a single copy", {{1, 7012.3f, "CQ DE GW7IGU K"}}, {}},
        {"a single copy twice apart", {{1, 7012.3f, "CQ DE GW7IGU K", 0}, {2, 7012.3f, "CQ DE GW7IGU K", 60}},
         {"GW7IGU CQ"}},
        {"CQ DE call", {{1, 7012.3f, "CQ CQ DE 9A3AA 9A3AA K"}}, {"9A3AA CQ"}},
        {"TEST call", {{1, 7012.3f, "TEST VE7ABC TEST VE7ABC"}}, {"VE7ABC CQ"}},
        {"an answer", {{1, 7012.3f, "W1AW DE K1ABC K1ABC 5NN 123 K"}}, {"K1ABC"}},
        {"an answer, then CQ later", {{1, 7012.3f, "W1AW DE K1ABC 5NN"}, {1, 7012.3f, "CQ K1ABC"}}, {"K1ABC CQ"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> got;
        for (const Spot& s : spotted(c.sent)) {
            got.push_back(s.call + (s.cq ? " CQ" : ""));
            // Compares with the last stretch sent, so a new case that expects a spot must end on
            // the spotted station's frequency. The tolerance is half a hertz, about one step of a
            // float near 7012. For WT1QT this demands 7012.305, not the 7012.300 of the CQ before
            // it.
            EXPECT_NEAR(s.freq_khz, c.sent.back().freq_khz, 0.0005f) << c.name;
        }
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

// Calls the shape check directly, without a finder, so context and repeats play no part.
TEST(SpotFinder, KnowsTheShapesOfCallsigns)
{
    for (const char* call : {"K1ABC", "9A3AA", "3DA0XX", "VE7ABC", "G4XYZ", "G4XYZ/P", "EA8/DL1ABC", "DL1ABC/M",
                             "W1AW/4", "E51ABC", "A61AB", "F/G4XYZ", "2E0ABC"})
        EXPECT_TRUE(dahdit_internal::is_callsign(call)) << call;
    // Near misses of the accepted shapes: "G4XYZ/P" passes, but a slash with nothing after or
    // before it, or a second slash, does not.
    for (const char* word : {"CQ", "599", "5NN", "TEST", "K1", "1ABC", "73", "R5", "K1ABC/", "/P", "QRZ?", "TU",
                             "K1ABC/P/M", "ABCDEF"})
        EXPECT_FALSE(dahdit_internal::is_callsign(word)) << word;
}

}  // namespace
