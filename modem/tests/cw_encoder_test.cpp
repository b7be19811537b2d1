#include "transmit/cw_encoder.h"
#include "dahdit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using dahdit_internal::CWEncoder;

namespace {

constexpr float PI = 3.1415927f;
constexpr float TWO_PI = 6.2831855f;

std::vector<float> encode(const char* text, const CWEncoder::Config& config = {})
{
    CWEncoder encoder;
    std::vector<float> out;
    encoder.encode(text, config, out);
    return out;
}

CWEncoder::Config config_at(float sample_rate, int wpm, float rise_ms = 5.0f)
{
    CWEncoder::Config c;
    c.sample_rate = sample_rate;
    c.wpm = wpm;
    c.rise_ms = rise_ms;
    return c;
}

// Layout notation: '.' a dot, '-' a dash, a digit n that many dots of silence.
struct LayoutCase {
    const char* name;
    const char* text;
    float sample_rate;
    int wpm;
    int dit;  // expected dot length, samples
    const char* layout;
};

class EncoderLayout : public ::testing::TestWithParam<LayoutCase> {};

// Every gap is exact zeros; inside a tone only the first sample may be zero
// (the envelope starts at 0), so any misplaced boundary shows up.
TEST_P(EncoderLayout, TonesAndGapsFallWhereExpected)
{
    const LayoutCase& c = GetParam();
    const std::vector<float> out = encode(c.text, config_at(c.sample_rate, c.wpm));
    size_t pos = 0;
    for (const char* l = c.layout; *l; ++l) {
        const bool tone = *l == '.' || *l == '-';
        const size_t length = static_cast<size_t>(c.dit) * (*l == '.' ? 1 : *l == '-' ? 3 : *l - '0');
        ASSERT_LE(pos + length, out.size()) << "layout runs past the output at '" << *l << "'";
        for (size_t j = tone ? 1 : 0; j < length; ++j) {
            if (tone) {
                ASSERT_NE(out[pos + j], 0.0f) << "tone sample " << j << " of '" << *l << "' at " << pos;
            } else {
                ASSERT_EQ(out[pos + j], 0.0f) << "gap sample " << j << " at " << pos;
            }
        }
        pos += length;
    }
    EXPECT_EQ(out.size(), pos);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, EncoderLayout,
    ::testing::Values(
        LayoutCase{"E", "E", 44100, 20, 2646, ".7"},
        LayoutCase{"E_8k", "E", 8000, 20, 480, ".7"},
        LayoutCase{"EE", "EE", 44100, 20, 2646, ".3.7"},
        LayoutCase{"E_blank_E", "E E", 44100, 20, 2646, ".7.7"},
        LayoutCase{"E_two_blanks_E", "E  E", 44100, 20, 2646, ".7.7"},
        LayoutCase{"tab_and_line_feed", "E\tE\nE", 8000, 20, 480, ".7.7.7"},
        LayoutCase{"lower_case", "e", 44100, 20, 2646, ".7"},
        LayoutCase{"unsendable_between", "A#B", 8000, 20, 480, ".1-4-1.1.1.7"},
        LayoutCase{"blank_after_unsendable", "A# B", 8000, 20, 480, ".1-4-1.1.1.7"},
        LayoutCase{"blank_before_unsendable", "A #B", 8000, 20, 480, ".1-7-1.1.1.7"},
        LayoutCase{"unsendable_last", "E#", 8000, 20, 480, ".47"},
        LayoutCase{"prosign", "<AR>", 8000, 20, 480, ".1-1.1-1.7"},
        LayoutCase{"prosign_between_letters", "E<AR>E", 8000, 20, 480, ".3.1-1.1-1.3.7"},
        LayoutCase{"lower_case_prosign", "E<ar>E", 8000, 20, 480, ".3.7"},
        LayoutCase{"unknown_prosign", "E<XX>E", 8000, 20, 480, ".3.7"},
        LayoutCase{"empty_brackets", "E<>E", 8000, 20, 480, ".3.7"},
        LayoutCase{"unclosed_bracket", "E<AR", 8000, 20, 480, ".4.1-3.1-1.7"},
        LayoutCase{"unclosed_bracket_first", "<AR", 8000, 20, 480, ".1-3.1-1.7"},
        LayoutCase{"bracket_swallows_blank", "A<B C>D", 8000, 20, 480, ".1-3-1.1.7"},
        LayoutCase{"unclosed_brackets_in_a_row", "E<<<E", 8000, 20, 480, ".4.7"},
        LayoutCase{"unclosed_bracket_after_prosign", "<AR><E", 8000, 20, 480, ".1-1.1-1.4.7"},
        LayoutCase{"open_bracket_inside_brackets", "E<<AR>E", 8000, 20, 480, ".3.7"},
        LayoutCase{"empty_text", "", 44100, 20, 2646, "7"},
        LayoutCase{"lone_carriage_return", "\r", 44100, 20, 2646, "7"},
        LayoutCase{"byte_above_127", "E\xc3\xa9" "E", 8000, 20, 480, ".4.7"},
        LayoutCase{"zero_wpm", "EE", 44100, 0, 1, ".3.7"},
        LayoutCase{"negative_wpm", "EE", 44100, -5, 1, ".3.7"}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

TEST(EncoderLengths, DefaultDotIsThe2646SampleFigure)
{
    EXPECT_EQ(encode("E").size(), 21168u);
    EXPECT_EQ(encode("E", config_at(8000, 20)).size(), 3840u);
}

// At a dot of one sample the rise is 0 and the envelope is 1: the lone tone
// sample is the bare sine.
// Each '<' looks ahead for its '>': a text of nothing but unclosed ones must
// still be one pass (the benchmark BM_EncodeUnclosedBrackets shows the time),
// and count and rendering agree on its length.
TEST(EncoderLengths, MillionUnclosedBracketsAreOneGap)
{
    const std::string text = "E" + std::string(1000000, '<') + "E";
    const CWEncoder::Config config = config_at(8000, 20);
    EXPECT_EQ(CWEncoder::length(text.c_str(), config), 480 * (1 + 4 + 1 + 7));
    EXPECT_EQ(encode(text.c_str(), config), encode("E#E", config));
}

TEST(EncoderLengths, OneSampleDotHasNoEdges)
{
    const std::vector<float> out = encode("EE", config_at(44100, 0));
    ASSERT_EQ(out.size(), 12u);
    EXPECT_EQ(out[0], 0.0f);  // sin(0)
    EXPECT_FLOAT_EQ(out[4], 0.8f * std::sin(TWO_PI * 800.0f / 44100.0f));
}

// Reference oscillator: the phase before sample `index` of one call.
float phase_at(int index, const CWEncoder::Config& c)
{
    float phase = 0.0f;
    for (int i = 0; i < index; ++i) {
        phase += TWO_PI * c.freq / c.sample_rate;
        if (phase > TWO_PI)
            phase -= TWO_PI;
    }
    return phase;
}

// Raised-cosine envelope of an element of `length` samples with rise `r`.
float envelope(int j, int length, int r)
{
    if (j < r)
        return 0.5f * (1.0f - std::cos(PI * static_cast<float>(j) / static_cast<float>(r)));
    if (j >= length - r)
        return 0.5f * (1.0f + std::cos(PI * static_cast<float>(j - (length - r)) / static_cast<float>(r)));
    return 1.0f;
}

struct RiseCase {
    float sample_rate;
    float rise_ms;
    const char* text;  // one element
    int length;        // samples
    int rise;          // samples
};

class EncoderRise : public ::testing::TestWithParam<RiseCase> {};

// Half-way up an edge the envelope is 0.5 only for the right rise length; one
// sample off moves it by several thousandths.
TEST_P(EncoderRise, EdgesAreRaisedCosinesOfTheRiseLength)
{
    const RiseCase& c = GetParam();
    const CWEncoder::Config config = config_at(c.sample_rate, 20, c.rise_ms);
    const std::vector<float> out = encode(c.text, config);
    const int r = c.rise;
    const int falls = c.length - r;
    for (int j : {0, 1, r / 2, r - 1, r, r + 1, falls - 1, falls, falls + 1, falls + r / 2, c.length - 1}) {
        const float expected = envelope(j, c.length, r) * config.amplitude * std::sin(phase_at(j, config));
        EXPECT_NEAR(out[static_cast<size_t>(j)], expected, 1e-5f) << "sample " << j;
    }
    EXPECT_EQ(out[static_cast<size_t>(c.length)], 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Configs, EncoderRise,
                         ::testing::Values(RiseCase{44100, 5, "E", 2646, 221},
                                           RiseCase{8000, 5, "E", 480, 40},
                                           RiseCase{44100, 50, "E", 2646, 1323},  // capped at half a dot
                                           RiseCase{44100, 50, "T", 7938, 2205},  // a dash has room
                                           RiseCase{44100, 0, "E", 2646, 1}));

// Goertzel power of `x` at `hz`.
double power_at(const std::vector<float>& x, float hz, float sample_rate)
{
    const double w = 2.0 * M_PI * static_cast<double>(hz) / static_cast<double>(sample_rate);
    const double coeff = 2.0 * std::cos(w);
    double s1 = 0.0, s2 = 0.0;
    for (float v : x) {
        const double s0 = static_cast<double>(v) + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - coeff * s1 * s2;
}

// Loudest sideband from `offset_hz` out to 2500 Hz on either side of 800 Hz,
// in dB relative to the carrier.
double worst_sideband_db(const std::vector<float>& x, float offset_hz, float sample_rate)
{
    double worst = 0.0;
    for (float offset = offset_hz; offset <= 2500.0f; offset += 5.0f)
        for (float hz : {800.0f - offset, 800.0f + offset})
            if (hz > 0.0f)
                worst = std::max(worst, power_at(x, hz, sample_rate));
    return 10.0 * std::log10(worst / power_at(x, 800.0f, sample_rate));
}

// Spectral mask on the keying edges. Hard keying (a rise of one sample) sits
// near -27 dB at 500 Hz, so the mask catches a lost or mis-sized edge.
TEST(EncoderSpectrum, EdgesKeepSidebandsUnderTheMask)
{
    const float rate = 8000.0f;
    const std::vector<float> soft = encode("PARIS PARIS", config_at(rate, 25, 5.0f));
    EXPECT_LT(worst_sideband_db(soft, 300.0f, rate), -45.0);
    EXPECT_LT(worst_sideband_db(soft, 700.0f, rate), -65.0);
    const std::vector<float> hard = encode("PARIS PARIS", config_at(rate, 25, 0.0f));
    EXPECT_GT(worst_sideband_db(hard, 700.0f, rate), -40.0);
}

// Two calls on one object continue the phase: E then E is exactly E, blank, E.
TEST(EncoderPhase, CarriesOverBetweenCalls)
{
    CWEncoder encoder;
    std::vector<float> twice;
    encoder.encode("E", {}, twice);
    const std::vector<float> first = twice;
    encoder.encode("E", {}, twice);
    EXPECT_EQ(twice, encode("E E"));
    const std::vector<float> second(twice.begin() + static_cast<long>(first.size()), twice.end());
    EXPECT_NE(second, first);
}

TEST(EncodeApi, MatchesTheEncoderAndStartsAtPhaseZero)
{
    const dahdit_tx_config_t config = dahdit_tx_default_config();
    const std::vector<float> expected = encode("CQ DE <AR>");
    for (int call = 0; call < 2; ++call) {
        float* samples = nullptr;
        int count = -1;
        ASSERT_EQ(dahdit_encode("CQ DE <AR>", &config, &samples, &count), 0);
        ASSERT_EQ(count, static_cast<int>(expected.size()));
        EXPECT_EQ(std::vector<float>(samples, samples + count), expected) << "call " << call;
        dahdit_free(samples);
    }
}

TEST(EncodeApi, LengthIsTheCountWithoutRendering)
{
    dahdit_tx_config_t config = dahdit_tx_default_config();
    float* samples = nullptr;
    int count = -1;
    ASSERT_EQ(dahdit_encode("CQ DE <AR>", &config, &samples, &count), 0);
    dahdit_free(samples);
    EXPECT_EQ(dahdit_encode_length("CQ DE <AR>", &config), count);
    EXPECT_EQ(dahdit_encode_length(nullptr, &config), -1);
    EXPECT_EQ(dahdit_encode_length("E", nullptr), -1);
    config.sample_rate = 1e11f;
    EXPECT_EQ(dahdit_encode_length("E", &config), -1);
}

TEST(EncodeApi, RejectsNullArgumentsAndTouchesNothing)
{
    const dahdit_tx_config_t config = dahdit_tx_default_config();
    float* samples = nullptr;
    int count = -7;
    EXPECT_EQ(dahdit_encode(nullptr, &config, &samples, &count), -1);
    EXPECT_EQ(dahdit_encode("E", nullptr, &samples, &count), -1);
    EXPECT_EQ(dahdit_encode("E", &config, nullptr, &count), -1);
    EXPECT_EQ(dahdit_encode("E", &config, &samples, nullptr), -1);
    EXPECT_EQ(samples, nullptr);
    EXPECT_EQ(count, -7);
    dahdit_free(nullptr);
}

// A dot of 6e9 samples cannot be counted in an int: failure, not a wrapped
// count, and refused before anything is allocated.
TEST(EncodeApi, RejectsOutputBeyondAnIntCount)
{
    dahdit_tx_config_t config = dahdit_tx_default_config();
    config.sample_rate = 1e11f;
    float* samples = nullptr;
    int count = -7;
    EXPECT_EQ(dahdit_encode("E", &config, &samples, &count), -1);
    EXPECT_EQ(samples, nullptr);
    EXPECT_EQ(count, -7);
}

TEST(EncodeApi, DefaultsVersionAndDotLength)
{
    const dahdit_tx_config_t c = dahdit_tx_default_config();
    EXPECT_EQ(c.sample_rate, 44100.0f);
    EXPECT_EQ(c.freq, 800.0f);
    EXPECT_EQ(c.amplitude, 0.8f);
    EXPECT_EQ(c.wpm, 20);
    EXPECT_EQ(c.rise_ms, 5.0f);
    EXPECT_STREQ(dahdit_version(), "0.1.0-ALPHA");
    EXPECT_EQ(dahdit_dit_ms(20.0f), 60.0f);
    EXPECT_EQ(dahdit_dit_ms(25.0f), 48.0f);
}

}  // namespace
