// Automatic tone acquisition seen through the receive interface: with no tone
// set and frequency control on, the decoder finds the keyed tone, follows it
// and decodes what a decoder tuned to it decodes.
#include "decoder.h"
#include "tone_search_signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

using namespace decoder_test;
using tone_search_test::add_carrier;
using tone_search_test::add_keyed;
using tone_search_test::keying;

namespace {

constexpr float AMPLITUDE = 0.5f;

struct Heard {
    std::string text;
    std::vector<float> freqs_hz;  // one per status report

    static void on_char(char ch, float, void* user) { static_cast<Heard*>(user)->text.push_back(ch); }
    static void on_status(float freq_hz, float, float, void* user)
    {
        static_cast<Heard*>(user)->freqs_hz.push_back(freq_hz);
    }
};

dahdit_config_t config(float rate_hz, float tone_freq, int32_t afc)
{
    dahdit_config_t c = config_at(rate_hz);
    c.tone_freq = tone_freq;
    c.afc = afc;
    return c;
}

// What a decoder made with c reports for all of x; text only between from_s
// and to_s.
Heard decode(const dahdit_config_t& c, const std::vector<float>& x, float from_s, float to_s = 1e9f)
{
    dahdit* d = dahdit_create(&c);
    EXPECT_NE(d, nullptr);
    Heard heard;
    dahdit_set_char_cb(d, Heard::on_char, &heard);
    dahdit_set_status_cb(d, Heard::on_status, &heard);
    const auto at = [&](float t) { return std::min(static_cast<size_t>(t * c.sample_rate), x.size()); };
    const size_t from = at(from_s);
    const size_t to = at(to_s);
    std::string text;
    size_t done = 0;
    for (const size_t end : {from, to, x.size()}) {
        if (end > done) {
            EXPECT_EQ(dahdit_push(d, x.data() + done, static_cast<int>(end - done)), 0);
        }
        if (end == to)
            text = heard.text;
        if (end == from)
            heard.text.clear();
        done = std::max(done, end);
    }
    dahdit_destroy(d);
    heard.text = collapse(text);
    return heard;
}

std::vector<float> noisy(std::vector<float> x, float snr_db, uint32_t seed)
{
    add_noise(x, noise_sigma(AMPLITUDE, snr_db), seed);
    return x;
}

struct ToneCase {
    float tone_hz;
    int wpm;
    float snr_db;  // over the whole band up to half the internal rate
    float rate_hz;
    uint32_t seed;
};

class AfcDecodes : public ::testing::TestWithParam<ToneCase> {};

// After the same settling time the automatic decoder prints what the decoder
// told the right tone prints.
TEST_P(AfcDecodes, LikeADecoderToldTheTone)
{
    const ToneCase row = GetParam();
    const char* const settle_text = "VVV VVV TEST DE W1AW";
    std::vector<float> x = silence(1.0f, row.rate_hz);
    append(x, morse(settle_text, row.rate_hz, row.wpm, AMPLITUDE, row.tone_hz));
    const float settle_s = static_cast<float>(x.size()) / row.rate_hz;
    append(x, morse("CQ CQ DE K1ABC K1ABC K THE QUICK BROWN FOX", row.rate_hz, row.wpm, AMPLITUDE, row.tone_hz));
    // The last word is out half a second after the last mark; what noise
    // makes of the silence after that is not compared.
    const float end_s = static_cast<float>(x.size()) / row.rate_hz + 0.6f;
    append(x, silence(1.0f, row.rate_hz));
    // Noise at the stated SNR in the internal band, whatever the input rate.
    x = noisy(x, row.snr_db - 10.0f * std::log10(row.rate_hz / 8000.0f), row.seed);

    const Heard told = decode(config(row.rate_hz, row.tone_hz, 1), x, settle_s, end_s);
    const Heard found = decode(config(row.rate_hz, 0.0f, 1), x, settle_s, end_s);
    ASSERT_NE(told.text.find("K1ABC"), std::string::npos) << told.text;
    EXPECT_EQ(found.text, told.text);
    EXPECT_NEAR(found.freqs_hz.back(), row.tone_hz, 6.0f);
}

INSTANTIATE_TEST_SUITE_P(TonesSpeedsNoise, AfcDecodes,
                         ::testing::Values(ToneCase{350.0f, 20, 10.0f, 8000.0f, 1},
                                           ToneCase{450.0f, 15, -3.0f, 8000.0f, 2},
                                           ToneCase{600.0f, 25, 10.0f, 48000.0f, 3},
                                           ToneCase{700.0f, 12, -3.0f, 8000.0f, 4},
                                           ToneCase{950.0f, 22, 10.0f, 44100.0f, 5},
                                           ToneCase{1150.0f, 20, -3.0f, 8000.0f, 6}));

std::vector<std::string> words(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

// A signal drifting from 680 to 720 Hz over a minute stays decoded, and the
// published tone follows it.
TEST(Afc, FollowsADriftingSignal)
{
    std::string text;
    while (text.size() < 330)
        text += "CQ TEST DE W1AW ";
    const float length_s = 62.0f;
    const auto drift = [length_s](float t) { return 680.0f + 40.0f * t / length_s; };
    std::vector<float> x = silence(length_s, 8000.0f);
    add_keyed(x, keying(text.c_str(), 20), 1.0f, AMPLITUDE, drift);
    x.resize(static_cast<size_t>(length_s * 8000.0f));
    x = noisy(x, 0.0f, 7);

    const Heard found = decode(config(8000.0f, 0.0f, 1), x, 5.0f);
    const std::vector<std::string> heard = words(found.text);
    ASSERT_GT(heard.size(), 20u);
    int right = 0;
    for (const std::string& w : heard)
        right += (w == "CQ" || w == "TEST" || w == "DE" || w == "W1AW") ? 1 : 0;
    EXPECT_GT(static_cast<float>(right), 0.9f * static_cast<float>(heard.size())) << found.text;
    EXPECT_NEAR(found.freqs_hz.back(), drift(length_s), 8.0f);
}

// A stronger signal 150 Hz away starts while the followed one sends: the
// decoder stays with the first and prints what a decoder told its tone prints.
TEST(Afc, ASecondSignalDoesNotStealTheDecoder)
{
    std::string second = "VVV DE K9XYZ";
    while (second.size() < 150)
        second += " QRL QRL";
    std::vector<float> x = silence(1.0f, 8000.0f);
    append(x, morse("VVV TEST DE W1AW CQ CQ DE W1AW W1AW K THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG", 8000.0f,
                    20, AMPLITUDE, 600.0f));
    const float first_end_s = static_cast<float>(x.size()) / 8000.0f;
    add_keyed(x, keying(second.c_str(), 25), 3.0f, 2.0f * AMPLITUDE, 750.0f);
    x = noisy(x, 0.0f, 8);

    const Heard told = decode(config(8000.0f, 600.0f, 1), x, 4.0f, first_end_s + 0.6f);
    const Heard found = decode(config(8000.0f, 0.0f, 1), x, 4.0f, first_end_s + 0.6f);
    EXPECT_EQ(found.text, told.text);
    // Report i is published at i + 1 seconds.
    for (size_t i = 3; i < found.freqs_hz.size() && static_cast<float>(i + 1) < first_end_s; ++i)
        EXPECT_NEAR(found.freqs_hz[i], 600.0f, 6.0f) << "at " << i + 1 << " s";
}

// A call that starts a second into the recording, far from the 800 Hz the
// decoder starts on, is copied whole from its first mark: the audio heard
// before the search found the tone is decoded again at that tone. Before,
// the first two seconds were decoded at 800 Hz and lost ("CQ DE W1AW K"
// or worse).
TEST(Afc, ACallFromTheFirstSecondIsCopiedWhole)
{
    for (float rate_hz : {8000.0f, 48000.0f}) {
        std::vector<float> x = silence(1.0f, rate_hz);
        append(x, morse("CQ CQ DE W1AW K", rate_hz, 20, AMPLITUDE, 600.0f));
        append(x, silence(1.0f, rate_hz));
        x = noisy(x, 10.0f - 10.0f * std::log10(rate_hz / 8000.0f), 12);
        EXPECT_EQ(decode(config(rate_hz, 0.0f, 1), x, 0.0f).text, "CQ CQ DE W1AW K") << rate_hz;
    }
}

// Neither a steady carrier nor noise alone is ever taken for a signal.
TEST(Afc, ACarrierAloneIsNeverTaken)
{
    std::vector<float> x = silence(40.0f, 8000.0f);
    add_carrier(x, 650.0f, AMPLITUDE);
    x = noisy(x, 0.0f, 9);
    for (const float f : decode(config(8000.0f, 0.0f, 1), x, 0.0f).freqs_hz)
        ASSERT_EQ(f, 800.0f);
}

struct FixedCase {
    float tone_freq;
    int32_t afc;
    float expected_hz;
};

class AfcOff : public ::testing::TestWithParam<FixedCase> {};

// A set tone, or frequency control switched off, leaves the tone where it is
// even with a clean keyed signal elsewhere.
TEST_P(AfcOff, LeavesTheToneWhereItIs)
{
    const FixedCase row = GetParam();
    std::vector<float> x = silence(1.0f, 8000.0f);
    append(x, morse("CQ CQ DE W1AW W1AW K TEST TEST", 8000.0f, 20, AMPLITUDE, 600.0f));
    x = noisy(x, 10.0f, 10);
    const Heard heard = decode(config(8000.0f, row.tone_freq, row.afc), x, 0.0f);
    ASSERT_FALSE(heard.freqs_hz.empty());
    for (const float f : heard.freqs_hz)
        ASSERT_EQ(f, row.expected_hz);
}

INSTANTIATE_TEST_SUITE_P(Settings, AfcOff,
                         ::testing::Values(FixedCase{0.0f, 0, 800.0f}, FixedCase{-5.0f, 0, 800.0f},
                                           FixedCase{700.0f, 1, 700.0f}, FixedCase{550.0f, 0, 550.0f}));

// Setting 0 Hz puts the tone back to 800 at once and the search starts
// again; it finds the signal that is still keyed.
TEST(Afc, SettingZeroSearchesAgain)
{
    dahdit_config_t c = config(8000.0f, 0.0f, 1);
    dahdit* d = dahdit_create(&c);
    ASSERT_NE(d, nullptr);
    std::vector<float> x = silence(0.5f, 8000.0f);
    append(x, morse("CQ CQ DE W1AW W1AW K TEST TEST TEST", 8000.0f, 20, AMPLITUDE, 600.0f));
    x = noisy(x, 0.0f, 11);
    const int half = static_cast<int>(x.size() / 2);
    ASSERT_EQ(dahdit_push(d, x.data(), half), 0);
    EXPECT_NEAR(d->tone_hz(), 600.0f, 6.0f);
    dahdit_set_freq(d, 0.0f);
    EXPECT_EQ(d->tone_hz(), 800.0f);
    ASSERT_EQ(dahdit_push(d, x.data() + half, static_cast<int>(x.size()) - half), 0);
    EXPECT_NEAR(d->tone_hz(), 600.0f, 6.0f);
    dahdit_destroy(d);
}

}  // namespace
