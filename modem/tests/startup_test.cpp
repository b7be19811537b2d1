// Start-up: a recording whose CW begins at its first sample, with or without
// a speed hint, must decode its first word like any later one; and the
// pieces that make it so, driven directly.
#include "decoder.h"
#include "decoder_test_signals.h"
#include "front_end/level_trackers.h"
#include "front_end/startup_screen.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

using namespace decoder_test;
using namespace dahdit_internal;

namespace {

struct Opening {
    const char* text;
    int wpm;
};

// The first word opens with a dah (the running dit estimate must not start
// at it), with dits, or holds only one class of marks for a while.
const Opening OPENINGS[] = {
    {"CQ TEST", 20},     // C: a dah first
    {"CQ DE W1AW", 12},  // the same, slow enough that the look-ahead ends on time
    {"MO TEST", 20},     // five dahs before the first dit
    {"EE TEST", 20},     // dits first
    {"5NN TU", 15},      // five dits before the first dah
    {"M8XEQ", 5},        // only the two dahs of M fit in the look-ahead
};

void PrintTo(const Opening& o, std::ostream* os) { *os << '"' << o.text << "\" at " << o.wpm << " WPM"; }

using StartCase = std::tuple<Opening, bool /*hinted*/, float /*rate_hz*/, bool /*noisy*/>;

std::string decode_from_first_sample(const Opening& opening, bool hinted, float rate_hz, bool noisy)
{
    std::vector<float> x = morse(opening.text, rate_hz, opening.wpm);
    append(x, silence(1.0f, rate_hz));  // what dahrx adds at the end of a file
    if (noisy)
        add_noise(x, noise_sigma(0.5f, 10.0f), 41);
    dahdit_config_t c = config_at(rate_hz);
    c.tone_freq = 800.0f;
    c.wpm_hint = hinted ? static_cast<float>(opening.wpm) : 0.0f;
    dahdit* d = dahdit_create(&c);
    EXPECT_NE(d, nullptr);
    Capture capture;
    capture.attach(d);
    EXPECT_EQ(dahdit_push(d, x.data(), static_cast<int>(x.size())), 0);
    dahdit_destroy(d);
    return collapse(capture.text);
}

}  // namespace

class StartsAtTheFirstSample : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartsAtTheFirstSample, DecodesTheWholeText)
{
    const auto& [opening, hinted, rate_hz, noisy] = GetParam();
    EXPECT_EQ(decode_from_first_sample(opening, hinted, rate_hz, noisy), opening.text);
}

INSTANTIATE_TEST_SUITE_P(
    Openings, StartsAtTheFirstSample,
    ::testing::Combine(::testing::ValuesIn(OPENINGS), ::testing::Bool(), ::testing::Values(8000.0f, 48000.0f),
                       ::testing::Bool()),
    [](const ::testing::TestParamInfo<StartCase>& info) {
        std::string name = std::get<0>(info.param).text;
        for (char& ch : name)
            if (ch == ' ')
                ch = '_';
        name += std::get<1>(info.param) ? "_hint" : "_nohint";
        name += std::get<2>(info.param) > 8000.0f ? "_48k" : "_8k";
        name += std::get<3>(info.param) ? "_10dB" : "_clean";
        return name;
    });

// After a reset the decoder measures the next sender afresh, as a new one does.
TEST(StartsAtTheFirstSample, AfterResetTheFirstWordDecodesToo)
{
    dahdit_config_t c = config_at(8000.0f);
    c.tone_freq = 800.0f;
    dahdit* d = dahdit_create(&c);
    ASSERT_NE(d, nullptr);
    const std::vector<float> fast = morse("PARIS PARIS PARIS PARIS", 8000.0f, 30);
    ASSERT_EQ(dahdit_push(d, fast.data(), static_cast<int>(fast.size())), 0);
    dahdit_reset(d);
    Capture capture;
    capture.attach(d);
    std::vector<float> x = morse("CQ TEST", 8000.0f, 15);
    append(x, silence(1.0f, 8000.0f));
    ASSERT_EQ(dahdit_push(d, x.data(), static_cast<int>(x.size())), 0);
    dahdit_destroy(d);
    EXPECT_EQ(collapse(capture.text), "CQ TEST");
}

// ------------------------------------------------------ digital silence

namespace {

enum class Quiet { Zeros, Dithered };

// What a sound server or a null sink delivers before the first audio: exact
// zeros, or zeros dithered by one 16-bit step either way (as sox writes them).
std::vector<float> digital_silence(float seconds, float rate_hz, Quiet kind)
{
    std::vector<float> x = silence(seconds, rate_hz);
    if (kind == Quiet::Dithered) {
        std::mt19937 generator(11);
        std::uniform_int_distribution<int> step(0, 1);
        for (float& v : x)
            v = static_cast<float>(step(generator) - step(generator)) / 32768.0f;
    }
    return x;
}

// A receiver's audio: a second of band noise, then the call in it. The
// silence around it stays digital silence.
std::vector<float> noisy_text(const char* text, float rate_hz, uint32_t seed)
{
    std::vector<float> x = silence(1.0f, rate_hz);
    append(x, morse(text, rate_hz, 20));
    add_noise(x, noise_sigma(0.5f, 10.0f), seed);
    return x;
}

std::string decode(const std::vector<float>& x, float rate_hz, bool tone_set)
{
    dahdit_config_t c = config_at(rate_hz);
    c.tone_freq = tone_set ? 800.0f : 0.0f;
    dahdit* d = dahdit_create(&c);
    EXPECT_NE(d, nullptr);
    Capture capture;
    capture.attach(d);
    std::vector<float> padded = x;
    append(padded, silence(1.0f, rate_hz));  // what dahrx adds at the end of a file
    EXPECT_EQ(dahdit_push(d, padded.data(), static_cast<int>(padded.size())), 0);
    dahdit_destroy(d);
    return collapse(capture.text);
}

constexpr const char* CALL = "CQ CQ DE K1ABC K";

using LeadIn = std::tuple<float /*seconds*/, Quiet, float /*rate_hz*/, bool /*tone_set*/>;

}  // namespace

// The floor, the start-up screen and the tone search must not learn from
// the silence: once they had, the first noise passed for a signal and the
// whole call came out as E, T and I.
class AfterDigitalSilence : public ::testing::TestWithParam<LeadIn> {};

TEST_P(AfterDigitalSilence, DecodesAsWithoutIt)
{
    const auto& [seconds, kind, rate_hz, tone_set] = GetParam();
    std::vector<float> x = digital_silence(seconds, rate_hz, kind);
    append(x, noisy_text(CALL, rate_hz, 29));
    EXPECT_EQ(decode(x, rate_hz, tone_set), CALL);
}

INSTANTIATE_TEST_SUITE_P(
    LeadIns, AfterDigitalSilence,
    ::testing::Combine(::testing::Values(0.1f, 0.3f, 2.0f), ::testing::Values(Quiet::Zeros, Quiet::Dithered),
                       ::testing::Values(8000.0f, 48000.0f), ::testing::Bool()),
    [](const ::testing::TestParamInfo<LeadIn>& info) {
        std::string name = std::to_string(static_cast<int>(std::get<0>(info.param) * 1000.0f)) + "ms";
        name += std::get<1>(info.param) == Quiet::Zeros ? "_zeros" : "_dithered";
        name += std::get<2>(info.param) > 8000.0f ? "_48k" : "_8k";
        name += std::get<3>(info.param) ? "_tone_set" : "_search";
        return name;
    });

// ------------------------------------------------------------ noise floor

// The decision smoother keeps the key up while a tone rises; those samples
// must not count as the floor, or a signal present from the start keeps
// every mark below the screen's contrast test.
TEST(WarmStartFloor, LeavesOutKeyUpSamplesAtMarkLevel)
{
    const EnvelopeCoefficients c = initial_envelope_coefficients(0.0f, 0.0f);
    LevelTrackers warm;
    warm.reset();
    for (int i = 0; i < 1000; ++i)
        warm.update(0.01f, false, c, true, 0.6f);
    for (int i = 0; i < 200; ++i)
        warm.update(1.0f, false, c, true, 0.6f);
    EXPECT_LT(warm.noise_floor, 0.012f);
    EXPECT_GT(warm.envelope, 0.5f);
    for (int i = 0; i < 400; ++i)
        warm.update(0.01f, false, c, true, 0.6f);
    EXPECT_NEAR(warm.noise_floor, 0.01f, 0.002f) << "the key-up samples at noise level still count";
}

// -------------------------------------------------------------- look-ahead

namespace {

constexpr int DIT = 480;  // 60 ms
constexpr int MIN_MARK = 160;

HeldEvent mark(int samples, float level = 10.0f) { return {HeldEvent::Kind::Mark, true, samples, 0, level}; }
HeldEvent space(int samples) { return {HeldEvent::Kind::Space, true, samples, 0, 0.0f}; }
HeldEvent idle() { return {HeldEvent::Kind::Idle, true, 0, 0, 0.0f}; }

struct LookAhead {
    StartupScreen screen;
    std::vector<std::string> replayed;  // "D<dit>", "M<len>", "S<len>", "I"

    LookAhead() { screen.reset(true, MIN_MARK); }

    // Holds each event and resolves after it, as the decoder does.
    void hold(const std::vector<HeldEvent>& events)
    {
        for (const HeldEvent& e : events) {
            screen.hold(e);
            resolve();
        }
    }
    void resolve()
    {
        screen.resolve(1.0f, 1000, [this](const HeldEvent& e) {
            static const char* const kinds[] = {"M", "S", "I", "D"};
            const char* kind = kinds[static_cast<int>(e.kind)];
            replayed.push_back(kind + (e.kind == HeldEvent::Kind::Idle ? std::string() : std::to_string(e.samples)));
        });
    }
};

}  // namespace

TEST(StartupLookAhead, HoldsTheFirstMarksAndReplaysTheirDitAheadOfThem)
{
    LookAhead l;
    // C, then two dahs of Q: the sixth mark ends the look-ahead.
    l.hold({mark(3 * DIT), space(DIT), mark(DIT), space(DIT), mark(3 * DIT), space(DIT), mark(DIT), space(3 * DIT),
            mark(3 * DIT)});
    EXPECT_TRUE(l.replayed.empty());
    EXPECT_TRUE(l.screen.active());
    l.hold({space(DIT), mark(3 * DIT)});
    const std::vector<std::string> expected{"D480",  "M1440", "S480", "M480",  "S480",  "M1440",
                                            "S480",  "M480",  "S1440", "M1440", "S480", "M1440"};
    EXPECT_EQ(l.replayed, expected);
    EXPECT_FALSE(l.screen.active());
}

TEST(StartupLookAhead, MarksTooShortForElementsNeitherCountNorMeasure)
{
    LookAhead l;
    // A loud 14 ms blip among them would make a 14 ms dit of everything.
    l.hold({mark(3 * DIT), space(DIT), mark(115), space(DIT), mark(DIT), space(DIT), mark(3 * DIT), space(DIT),
            mark(DIT), space(3 * DIT), mark(3 * DIT)});
    EXPECT_TRUE(l.replayed.empty()) << "the blip is not the sixth mark";
    l.hold({space(DIT), mark(3 * DIT)});
    ASSERT_FALSE(l.replayed.empty());
    EXPECT_EQ(l.replayed.front(), "D480");

    LookAhead blip;
    blip.hold({mark(115)});
    while (!blip.screen.tick()) {
    }
    blip.resolve();
    EXPECT_EQ(blip.replayed, std::vector<std::string>{"M115"}) << "a lone blip measures no dit";
}

TEST(StartupLookAhead, APauseOrItsTimeEndsItWithTheTrailingSpaceKept)
{
    LookAhead paused;
    paused.hold({mark(3 * DIT), space(DIT), mark(DIT), idle()});
    EXPECT_EQ(paused.replayed, (std::vector<std::string>{"D480", "M1440", "S480", "M480", "I"}));

    LookAhead timed;
    timed.hold({mark(3 * DIT), space(DIT), mark(DIT), space(3 * DIT)});
    bool due = false;
    for (int i = 0; i < StartupScreen::LOOK_AHEAD_SAMPLES && !due; ++i)
        due = timed.screen.tick();
    ASSERT_TRUE(due);
    timed.resolve();
    EXPECT_EQ(timed.replayed, (std::vector<std::string>{"D480", "M1440", "S480", "M480", "S1440"}))
        << "the space before the mark in progress is not lost";
}

// Marks of one length alone (a slow M, or HI) tell the dit by the element
// gap between them: dahs are three gaps long, dits one. Without that gap
// (one mark alone) nothing is measured.
TEST(StartupLookAhead, OneClassOfMarksWaitsLongerAndIsToldByItsGaps)
{
    LookAhead dahs;
    dahs.hold({mark(3 * DIT), space(DIT), mark(3 * DIT), space(3 * DIT), mark(3 * DIT), space(DIT), mark(3 * DIT),
               space(DIT), mark(3 * DIT), space(DIT), mark(3 * DIT)});
    EXPECT_TRUE(dahs.replayed.empty()) << "six dahs wait for a dit";
    int ticks = 0;
    while (!dahs.screen.tick())
        ++ticks;
    EXPECT_EQ(ticks + 1, StartupScreen::ONE_CLASS_SAMPLES);
    dahs.resolve();
    ASSERT_GE(dahs.replayed.size(), 2u);
    EXPECT_EQ(dahs.replayed[0], "D480");
    EXPECT_EQ(dahs.replayed[1], "M1440");

    LookAhead dits;  // H I, with stretched marks and shortened gaps
    dits.hold({mark(560), space(400), mark(560), space(400), mark(560), space(400), mark(560), space(1440),
               mark(560), space(400), mark(560), idle()});
    ASSERT_FALSE(dits.replayed.empty());
    EXPECT_EQ(dits.replayed.front(), "D560");

    LookAhead alone;
    alone.hold({mark(3 * DIT), idle()});
    EXPECT_EQ(alone.replayed, (std::vector<std::string>{"M1440", "I"})) << "no gap, no dit";
}
