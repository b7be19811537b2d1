#include "front_end/tone_search.h"
#include "tone_search_signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using dahdit_internal::ToneChange;
using dahdit_internal::ToneSearch;
using namespace tone_search_test;

namespace {

constexpr float AMPLITUDE = 0.5f;
const char* const TEXT = "CQ CQ DE W1AW W1AW K TEST THE QUICK BROWN FOX 73";

// Every change the search asked for, and the tone it held after each block.
struct SearchLog {
    std::vector<float> change_s;
    std::vector<ToneChange> changes;
    std::vector<float> tone_hz;  // per block

    float first_change_s() const { return change_s.empty() ? -1.0f : change_s.front(); }
    int new_signals() const
    {
        int n = 0;
        for (const ToneChange& c : changes)
            n += c.new_signal ? 1 : 0;
        return n;
    }
    // Tone held at second t.
    float tone_at(float t) const
    {
        const size_t block = static_cast<size_t>(t * RATE_HZ) / 256;
        return tone_hz[std::min(block, tone_hz.size() - 1)];
    }
};

SearchLog search(ToneSearch& s, const std::vector<float>& x)
{
    SearchLog run;
    ToneChange change;
    for (size_t n = 0; n < x.size(); ++n) {
        if (s.process(x[n], change)) {
            run.change_s.push_back(static_cast<float>(n) / RATE_HZ);
            run.changes.push_back(change);
        }
        if ((n + 1) % 256 == 0)
            run.tone_hz.push_back(s.tone_hz());
    }
    return run;
}

SearchLog search(const std::vector<float>& x, float min_hz = 300.0f, float max_hz = 1200.0f)
{
    ToneSearch s(min_hz, max_hz, 800.0f);
    return search(s, x);
}

std::vector<float> noise(float length_s, float snr_db, uint32_t seed)
{
    std::vector<float> x(static_cast<size_t>(length_s * RATE_HZ), 0.0f);
    decoder_test::add_noise(x, decoder_test::noise_sigma(AMPLITUDE, snr_db), seed);
    return x;
}

// The folded real FFT against a direct transform of the same windowed block,
// on noise so every bin is exercised.
TEST(BlockSpectrum, MatchesADirectTransform)
{
    using dahdit_internal::BlockSpectrum;
    std::array<float, BlockSpectrum::BLOCK> block{};
    const std::vector<float> x = noise(1.0f, 0.0f, 23);
    std::copy(x.begin(), x.begin() + BlockSpectrum::BLOCK, block.begin());
    std::array<float, BlockSpectrum::BINS> power{};
    BlockSpectrum spectrum;
    spectrum.analyse(block, 0, BlockSpectrum::BINS - 1, power);
    for (int k = 0; k < BlockSpectrum::BINS; ++k) {
        double re = 0.0;
        double im = 0.0;
        for (int n = 0; n < BlockSpectrum::BLOCK; ++n) {
            const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * n / BlockSpectrum::BLOCK);
            re += w * static_cast<double>(block[n]) * std::cos(2.0 * M_PI * k * n / BlockSpectrum::BLOCK);
            im -= w * static_cast<double>(block[n]) * std::sin(2.0 * M_PI * k * n / BlockSpectrum::BLOCK);
        }
        const double expected = re * re + im * im;
        ASSERT_NEAR(power[k], expected, 1e-3 * expected + 1e-6) << "bin " << k;
    }
}

struct AcquireCase {
    float tone_hz;
    int wpm;
    float snr_db;  // over the whole 4 kHz band
    uint32_t seed;
};

class ToneSearchAcquires : public ::testing::TestWithParam<AcquireCase> {};

// The signal starts after a second of noise; the search sees it within about
// two seconds, looks on for a second and a half for a stronger one, and
// settles close to its tone.
TEST_P(ToneSearchAcquires, FindsTheKeyedToneSoon)
{
    const AcquireCase c = GetParam();
    std::vector<float> x = noise(16.0f, c.snr_db, c.seed);
    add_keyed(x, keying(TEXT, c.wpm), 1.0f, AMPLITUDE, c.tone_hz);
    x.resize(static_cast<size_t>(16.0f * RATE_HZ));

    const SearchLog run = search(x);
    if (std::fabs(c.tone_hz - 800.0f) > 40.0f) {
        ASSERT_FALSE(run.changes.empty());
        EXPECT_LT(run.first_change_s(), 1.0f + 2.5f + 1.5f);
        EXPECT_TRUE(run.changes.front().new_signal);
        EXPECT_EQ(run.new_signals(), 1);
    } else {
        EXPECT_EQ(run.new_signals(), 0);  // already there: the learned speed stays
    }
    EXPECT_NEAR(run.tone_at(4.0f), c.tone_hz, 6.0f);
    EXPECT_NEAR(run.tone_at(15.0f), c.tone_hz, 6.0f);
}

INSTANTIATE_TEST_SUITE_P(TonesSpeedsNoise, ToneSearchAcquires,
                         ::testing::Values(AcquireCase{350.0f, 20, -5.0f, 1}, AcquireCase{450.0f, 12, -8.0f, 2},
                                           AcquireCase{600.0f, 8, -5.0f, 3}, AcquireCase{700.0f, 30, 0.0f, 4},
                                           AcquireCase{950.0f, 25, -8.0f, 5}, AcquireCase{1150.0f, 15, -5.0f, 6},
                                           AcquireCase{810.0f, 20, -5.0f, 7}, AcquireCase{1190.0f, 40, 10.0f, 8}));

// Nothing keyed: neither noise nor a steady carrier ever moves the tone, also
// minutes into the run when the noise floors have settled.
TEST(ToneSearch, NoiseAndCarrierAreNeverTaken)
{
    for (uint32_t seed : {11u, 12u}) {
        SCOPED_TRACE(seed);
        const SearchLog run = search(noise(90.0f, -5.0f, seed));
        EXPECT_TRUE(run.changes.empty()) << "moved to " << run.changes.front().tone_hz;
    }
    std::vector<float> x = noise(60.0f, -5.0f, 13);
    add_carrier(x, 650.0f, AMPLITUDE);
    EXPECT_TRUE(search(x).changes.empty());
}

// Static crashes hit every bin at once; many of them in a row are not a signal.
TEST(ToneSearch, BroadbandCrashesAreNotASignal)
{
    std::vector<float> x = noise(30.0f, -5.0f, 14);
    for (size_t n = 0; n < x.size(); n += 800)  // ten a second
        x[n] += 20.0f;
    EXPECT_TRUE(search(x).changes.empty());
}

// A receiver's gain control lifts the noise in every gap of a strong signal,
// so a noise bin can look keyed, in the signal's gaps only, and be taken
// while the signal is still faint. Once the signal stands clear, the search
// moves to it and stays there.
TEST(ToneSearch, WhatIsKeyedOnlyInTheGapsYieldsToTheSignal)
{
    const std::vector<float> envelope = keying(TEXT, 20);
    std::vector<float> x = noise(seconds(envelope), -5.0f, 22);
    std::vector<float> gaps(envelope.size());
    for (size_t n = 0; n < envelope.size(); ++n)
        gaps[n] = 1.0f - envelope[n];
    add_keyed(x, gaps, 0.0f, AMPLITUDE, 420.0f);
    // The signal itself comes up after 4 s, once the search has chosen.
    std::vector<float> late = envelope;
    for (size_t n = 0; n < late.size() && n < static_cast<size_t>(4.0f * RATE_HZ); ++n)
        late[n] = 0.0f;
    add_keyed(x, late, 0.0f, 2.0f * AMPLITUDE, 620.0f);

    const SearchLog run = search(x);
    ASSERT_FALSE(run.changes.empty());
    EXPECT_NEAR(run.changes.front().tone_hz, 420.0f, 6.0f) << "the setting this test needs";
    for (float t = 7.5f; t < seconds(x) - 1.0f; t += 0.5f)
        ASSERT_NEAR(run.tone_at(t), 620.0f, 6.0f) << "at " << t << " s";
}

// A keyed signal beside a stronger steady carrier: the keyed one is taken.
TEST(ToneSearch, TakesTheKeyedSignalNotTheCarrierBesideIt)
{
    std::vector<float> x = noise(12.0f, -5.0f, 15);
    add_carrier(x, 700.0f, 2.0f * AMPLITUDE);
    add_keyed(x, keying(TEXT, 20), 1.0f, AMPLITUDE, 900.0f);
    const SearchLog run = search(x);
    ASSERT_FALSE(run.changes.empty());
    EXPECT_NEAR(run.tone_at(10.0f), 900.0f, 6.0f);
    EXPECT_EQ(run.new_signals(), 1);
}

// A second, stronger signal 150 Hz away does not steal the search while the
// followed one keeps sending; once the first is gone the search moves over.
TEST(ToneSearch, KeepsTheFollowedSignalAndMovesOnWhenItIsGone)
{
    const std::vector<float> first = keying(TEXT, 20);
    const float first_end_s = 1.0f + seconds(first);
    std::vector<float> x = noise(first_end_s + 12.0f, -5.0f, 16);
    add_keyed(x, first, 1.0f, AMPLITUDE, 600.0f);
    std::string second = "VVV DE K1ABC";
    while (second.size() < 150)
        second += " TEST";
    add_keyed(x, keying(second.c_str(), 25), 4.0f, 2.0f * AMPLITUDE, 750.0f);
    x.resize(static_cast<size_t>((first_end_s + 12.0f) * RATE_HZ));

    const SearchLog run = search(x);
    for (float t = 3.5f; t < first_end_s; t += 0.25f)
        ASSERT_NEAR(run.tone_at(t), 600.0f, 6.0f) << "at " << t << " s";
    EXPECT_NEAR(run.tone_at(first_end_s + 11.0f), 750.0f, 6.0f);
    EXPECT_EQ(run.new_signals(), 2);
}

struct AnswerCase {
    float offset_hz;  // of the answering station, below the first
    float min_hz;
    float max_hz;
    float pause_s;
    bool silent_pause;  // digital silence between the stations, not noise
};

class ToneSearchAnswer : public ::testing::TestWithParam<AnswerCase> {};

// A strong station (+20 dB in 2500 Hz) answers the one followed after a
// pause, close by: the first is released and the answer taken while it is
// still sending. The answer's skirt or its keying sidebands key a bin of the
// first station in step with its own keying; counted as the first station's,
// they held it for ever, most often over the wider range, whose lower floor
// lets weaker sidebands count.
TEST_P(ToneSearchAnswer, TakesTheStationThatAnswers)
{
    const AnswerCase c = GetParam();
    constexpr float FIRST_HZ = 900.0f;
    const float answer_hz = FIRST_HZ - c.offset_hz;
    const std::vector<float> call = keying("CQ CQ DE W1AW W1AW K", 20);
    const std::vector<float> answer = keying("W1AW DE K1ABC K1ABC UR 599 599 NAME PAUL PAUL QTH BOSTON HW? K", 20);
    const float call_end_s = 0.5f + seconds(call);
    const float answer_s = call_end_s + c.pause_s;
    const float length_s = answer_s + seconds(answer);
    std::vector<float> x = noise(length_s, 18.0f, 40 + static_cast<uint32_t>(c.offset_hz));
    if (c.silent_pause)
        std::fill(x.begin() + static_cast<std::ptrdiff_t>(call_end_s * RATE_HZ), x.begin() + static_cast<std::ptrdiff_t>(answer_s * RATE_HZ),
                  0.0f);
    add_keyed(x, call, 0.5f, AMPLITUDE, FIRST_HZ);
    add_keyed(x, answer, answer_s, AMPLITUDE, answer_hz);

    const SearchLog run = search(x, c.min_hz, c.max_hz);
    EXPECT_NEAR(run.tone_at(call_end_s - 0.5f), FIRST_HZ, 6.0f);
    // Taken within about eight seconds of the first station's end: four for
    // its share of keyed blocks to fall, two more to count as gone, and the
    // look for the strongest signal.
    const float taken_s = std::max(answer_s, call_end_s + 8.5f);
    for (float t = taken_s; t < length_s; t += 0.5f)
        ASSERT_NEAR(run.tone_at(t), answer_hz, 6.0f) << "at " << t << " s";
    EXPECT_EQ(run.new_signals(), 2);
}

std::vector<AnswerCase> answer_cases()
{
    std::vector<AnswerCase> cases;
    for (float offset_hz : {100.0f, 130.0f, 150.0f, 170.0f, 300.0f})
        for (float max_hz : {1200.0f, 2000.0f})
            for (float pause_s : {2.0f, 4.0f})
                cases.push_back({offset_hz, max_hz > 1500.0f ? 200.0f : 300.0f, max_hz, pause_s, false});
    for (float max_hz : {1200.0f, 2000.0f})
        cases.push_back({150.0f, max_hz > 1500.0f ? 200.0f : 300.0f, max_hz, 3.0f, true});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(OffsetsRangesPauses, ToneSearchAnswer, ::testing::ValuesIn(answer_cases()),
                         [](const ::testing::TestParamInfo<AnswerCase>& info) {
                             const AnswerCase& c = info.param;
                             return "Below" + std::to_string(static_cast<int>(c.offset_hz)) + "Hz_Upto" +
                                    std::to_string(static_cast<int>(c.max_hz)) + "Hz_Pause" +
                                    std::to_string(static_cast<int>(c.pause_s)) + "s" +
                                    (c.silent_pause ? "Silent" : "Noise");
                         });

// Two stations 150 Hz apart, the weaker (6 dB down) keying first by most
// of a second, as on a busy band: the search takes the stronger, as an
// operator would, and stays with it. Taking whichever keyed first, it sat
// on the weaker one for the whole run.
TEST(ToneSearch, PrefersTheStrongerOfTwoStationsThatStartTogether)
{
    std::string weaker_text = "CQ TEST DE DL1ABC";
    while (weaker_text.size() < 120)
        weaker_text += " TEST";
    struct Row {
        float weaker_start_s;
        float offset_hz;
        int wpm;
        uint32_t seed;
    };
    for (const Row& row : {Row{0.1f, 150.0f, 20, 31}, Row{0.2f, -150.0f, 25, 32}, Row{0.0f, 150.0f, 15, 33}}) {
        SCOPED_TRACE(row.seed);
        const float length_s = 20.0f;
        std::vector<float> x = noise(length_s, 5.0f, row.seed);
        add_keyed(x, keying(weaker_text.c_str(), row.wpm), row.weaker_start_s, 0.5f * AMPLITUDE,
                  700.0f + row.offset_hz);
        add_keyed(x, keying(TEXT, row.wpm), 1.0f, AMPLITUDE, 700.0f);
        x.resize(static_cast<size_t>(length_s * RATE_HZ));
        const SearchLog run = search(x);
        ASSERT_FALSE(run.changes.empty());
        EXPECT_EQ(run.new_signals(), 1);
        for (float t = run.first_change_s(); t < 1.0f + seconds(keying(TEXT, row.wpm)); t += 0.25f)
            ASSERT_NEAR(run.tone_at(t), 700.0f, 6.0f) << "at " << t << " s";
    }
}

// Two stations taking short turns: the search stays on the one it took.
TEST(ToneSearch, DoesNotSwapBetweenAlternatingSignals)
{
    std::vector<float> x = noise(40.0f, -5.0f, 17);
    const std::vector<float> word = keying("TEST W1AW", 22);
    float t = 1.0f;
    for (int turn = 0; t + seconds(word) < 39.0f; ++turn) {
        add_keyed(x, word, t, AMPLITUDE, turn % 2 == 0 ? 520.0f : 670.0f);
        t += seconds(word) + 0.3f;
    }
    x.resize(static_cast<size_t>(40.0f * RATE_HZ));
    const SearchLog run = search(x);
    EXPECT_EQ(run.new_signals(), 1);
    for (float at = 5.0f; at < 39.0f; at += 0.5f)
        ASSERT_NEAR(run.tone_at(at), 520.0f, 6.0f) << "at " << at << " s";
}

// A tone drifting from 20 Hz below to 20 Hz above over a minute is followed
// closely, and as the same signal: only the first acquisition is a new one.
TEST(ToneSearch, FollowsSlowDrift)
{
    const auto drift = [](float t) { return 680.0f + 40.0f * t / 62.0f; };
    std::string text;
    while (text.size() < 400)
        text += "CQ TEST DE W1AW ";
    std::vector<float> x = noise(62.0f, -5.0f, 18);
    add_keyed(x, keying(text.c_str(), 20), 1.0f, AMPLITUDE, drift);
    x.resize(static_cast<size_t>(62.0f * RATE_HZ));
    const SearchLog run = search(x);
    EXPECT_EQ(run.new_signals(), 1);
    for (float t = 4.0f; t < 61.0f; t += 0.5f)
        ASSERT_NEAR(run.tone_at(t), drift(t), 8.0f) << "at " << t << " s";
}

struct RangeCase {
    float min_hz;
    float max_hz;
    float tone_hz;
    float snr_db;
    bool taken;
};

class ToneSearchRange : public ::testing::TestWithParam<RangeCase> {};

// Only signals inside the range are taken; a reversed range means the same,
// and a range below what the stream carries shrinks to its lowest bins.
// A clean signal just outside keys its sidebands inside, which are no signal.
TEST_P(ToneSearchRange, TakesOnlySignalsInside)
{
    const RangeCase c = GetParam();
    std::vector<float> x;
    add_keyed(x, keying(TEXT, 20), 1.0f, AMPLITUDE, c.tone_hz);
    decoder_test::add_noise(x, decoder_test::noise_sigma(AMPLITUDE, c.snr_db), 19);
    const SearchLog run = search(x, c.min_hz, c.max_hz);
    EXPECT_EQ(!run.changes.empty(), c.taken);
    if (c.taken) {
        EXPECT_NEAR(run.tone_at(7.0f), c.tone_hz, 6.0f);
    }
}

INSTANTIATE_TEST_SUITE_P(Bounds, ToneSearchRange,
                         ::testing::Values(RangeCase{300.0f, 1200.0f, 1500.0f, 0.0f, false},
                                           RangeCase{300.0f, 1200.0f, 1300.0f, 120.0f, false},
                                           RangeCase{300.0f, 1200.0f, 200.0f, 0.0f, false},
                                           RangeCase{1000.0f, 2000.0f, 1500.0f, 0.0f, true},
                                           RangeCase{2000.0f, 1000.0f, 1500.0f, 0.0f, true},
                                           RangeCase{500.0f, 700.0f, 900.0f, 0.0f, false},
                                           RangeCase{0.0f, -5.0f, 600.0f, 0.0f, false}));

// A tone the host chose is held while nothing is keyed there for a few
// seconds, then the search goes back to what is keyed elsewhere.
TEST(ToneSearch, HostChoiceIsHeldThenReleased)
{
    std::vector<float> x = noise(14.0f, -5.0f, 20);
    add_keyed(x, keying(TEXT, 20), 0.0f, AMPLITUDE, 600.0f);
    x.resize(static_cast<size_t>(14.0f * RATE_HZ));
    ToneSearch s(300.0f, 1200.0f, 800.0f);
    s.follow(1000.0f);
    const SearchLog run = search(s, x);
    EXPECT_FLOAT_EQ(run.tone_at(2.0f), 1000.0f);
    EXPECT_NEAR(run.tone_at(13.0f), 600.0f, 6.0f);
}

// A reset forgets what was heard but keeps the tone; the same signal found
// again is not a new one.
TEST(ToneSearch, ResetKeepsTheToneAndRefindsTheSameSignal)
{
    std::vector<float> x = noise(10.0f, -5.0f, 21);
    add_keyed(x, keying(TEXT, 20), 0.5f, AMPLITUDE, 600.0f);
    x.resize(static_cast<size_t>(10.0f * RATE_HZ));
    ToneSearch s(300.0f, 1200.0f, 800.0f);
    const std::vector<float> half(x.begin(), x.begin() + x.size() / 2);
    const std::vector<float> rest(x.begin() + x.size() / 2, x.end());
    EXPECT_EQ(search(s, half).new_signals(), 1);
    s.reset();
    EXPECT_FALSE(s.following());
    EXPECT_NEAR(s.tone_hz(), 600.0f, 6.0f);
    const SearchLog again = search(s, rest);
    EXPECT_EQ(again.new_signals(), 0);
    EXPECT_TRUE(s.following());
}

}  // namespace
