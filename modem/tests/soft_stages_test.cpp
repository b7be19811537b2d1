// The soft stage's tone follower and fading switch on synthetic frame sums:
// a weak tone must not make the follower wander (a wandering phase spoils
// every coherent mark sum), and the fading switch must let a mark score at
// a quarter of the track only under deep fades. The keying probe on
// synthetic sub-frames: a sender's dit at any speed and weight, his tone,
// and no dit at all from noise.
#include "soft/frequency_follower.h"
#include "soft/keying_probe.h"
#include "soft/mark_scorer.h"
#include "soft/signal_levels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

using namespace dahdit_internal;

namespace {

constexpr float SUBFRAME_RATE_HZ = 1000.0f;
constexpr int FRAME_SUBFRAMES = 15;  // a quarter dit at 20 WPM

struct FollowerCase {
    const char* name;
    float frame_snr;  // key-down power over noise power of one frame sum
    float offset_hz;  // the tone's offset from the mixer
    float tolerance_hz;  // rms error allowed over the second half, mean of three noises
};

// A steady key-down tone, frame after frame: returns the rms of the
// follower's error over the second half of 60 s.
float follow(const FollowerCase& k, uint32_t seed)
{
    std::mt19937 rng(seed);
    const float noise_power = static_cast<float>(FRAME_SUBFRAMES * FRAME_SUBFRAMES) / k.frame_snr;
    std::normal_distribution<float> noise(0.0f, std::sqrt(noise_power / (2.0f * FRAME_SUBFRAMES)));
    FrequencyFollower follower;
    follower.reset();
    follower.retuned(0.0f, true);
    const int frames = static_cast<int>(60.0f * SUBFRAME_RATE_HZ / FRAME_SUBFRAMES);
    double squares = 0.0;
    int counted = 0;
    int64_t subframe = 0;
    for (int f = 0; f < frames; ++f) {
        std::complex<float> sum{0.0f, 0.0f};
        for (int s = 0; s < FRAME_SUBFRAMES; ++s, ++subframe) {
            const float phase = 6.2831853f * k.offset_hz * static_cast<float>(subframe) / SUBFRAME_RATE_HZ;
            const std::complex<float> x = std::polar(1.0f, std::fmod(phase, 6.2831853f)) + std::complex<float>{noise(rng), noise(rng)};
            sum += follower.derotate(x);
        }
        follower.frame(sum, FRAME_SUBFRAMES, SUBFRAME_RATE_HZ, noise_power, k.frame_snr);
        if (f >= frames / 2) {
            const double error = static_cast<double>(follower.offset_hz() - k.offset_hz);
            squares += error * error;
            ++counted;
        }
    }
    return static_cast<float>(std::sqrt(squares / counted));
}

}  // namespace

// The tone search may move the mixer before the soft stage has followed
// anything: the offset then started 37 Hz off, and at 15 WPM it locked a
// whole turn per frame away from the tone, so clean files came out as runs
// of E and S. A tone already followed moves with the mixer.
TEST(FollowerRetune, MovesOnlyAToneItFollows)
{
    FrequencyFollower follower;
    follower.reset();
    follower.retuned(37.0f, false);
    EXPECT_EQ(follower.offset_hz(), 0.0f) << "nothing followed: the mixer moved onto the tone";

    int64_t subframe = 0;
    for (int f = 0; f < 400; ++f) {
        std::complex<float> sum{0.0f, 0.0f};
        for (int s = 0; s < FRAME_SUBFRAMES; ++s, ++subframe)
            sum += follower.derotate(std::polar(1.0f, std::fmod(6.2831853f * 5.0f * static_cast<float>(subframe) / SUBFRAME_RATE_HZ, 6.2831853f)));
        follower.frame(sum, FRAME_SUBFRAMES, SUBFRAME_RATE_HZ, 1.0f, 60.0f);
    }
    ASSERT_NEAR(follower.offset_hz(), 5.0f, 0.2f);
    follower.retuned(3.0f, false);
    EXPECT_NEAR(follower.offset_hz(), 8.0f, 0.2f);
}

class FollowerTracks : public ::testing::TestWithParam<FollowerCase> {};

TEST_P(FollowerTracks, WithinTolerance)
{
    const FollowerCase k = GetParam();
    float mean = 0.0f;
    for (uint32_t seed : {1u, 2u, 3u})
        mean += follow(k, seed) / 3.0f;
    EXPECT_LT(mean, k.tolerance_hz) << k.name;
}

// -9 dB in 2500 Hz at 20 WPM is about 5 per frame, 0 dB about 40. A
// follower at full speed on the weak tone wanders 0.27-0.29 Hz rms.
INSTANTIATE_TEST_SUITE_P(WeakAndStrong, FollowerTracks,
                         ::testing::Values(FollowerCase{"weak tone on tune", 5.0f, 0.0f, 0.18f},
                                           FollowerCase{"weak tone 2 Hz off", 5.0f, 2.0f, 0.18f},
                                           FollowerCase{"strong tone 5 Hz off", 60.0f, 5.0f, 0.2f}),
                         [](const ::testing::TestParamInfo<FollowerCase>& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

namespace {

struct FadingCase {
    const char* name;
    std::vector<float> gains;  // mark amplitudes over the signal's own, repeated
    bool quarter_scores;       // a mark at a quarter of the track beats noise
};

// A strong signal (26 dB per frame: +10 dB in 2500 Hz at 20 WPM) keyed
// in dits of four frames, each mark at the next gain of the pattern; then
// the score of a three-frame mark at a quarter of the tracked amplitude.
float quarter_mark_score(const FadingCase& k)
{
    constexpr float AMPLITUDE = 20.0f;
    SignalLevels levels;
    for (int mark = 0; mark < 200; ++mark) {
        for (int gap = 0; gap < 4; ++gap) {
            levels.key_up(1.0f);
            levels.frame(1.0f);
        }
        const float a = AMPLITUDE * k.gains[static_cast<size_t>(mark) % k.gains.size()];
        for (int f = 0; f < 4; ++f)
            levels.frame(a * a);
        levels.mark({4.0f * a, 0.0f}, 4);
    }
    const float quarter = 0.25f * levels.levels().amplitude;
    return score_mark({3.0f * quarter, 0.0f}, 3, levels.levels());
}

}  // namespace

class FadingSwitch : public ::testing::TestWithParam<FadingCase> {};

TEST_P(FadingSwitch, LetsAQuarterMarkScoreOnlyUnderDeepFades)
{
    const FadingCase k = GetParam();
    const float score = quarter_mark_score(k);
    if (k.quarter_scores)
        EXPECT_GT(score, 0.0f) << k.name;
    else
        EXPECT_LT(score, 0.0f) << k.name;
}

// Marks of a good signal on the air differ by up to about 2.5 times in
// power (keying, AGC); there a click in a word gap at a quarter of the
// level was read as a dit. A 20 dB fade must still let such marks copy.
INSTANTIATE_TEST_SUITE_P(
    SteadyAndFading, FadingSwitch,
    ::testing::Values(FadingCase{"steady", {1.0f}, false},
                      FadingCase{"keying_and_agc", {1.0f, 0.8f, 1.1f, 0.7f, 0.95f, 0.75f, 1.05f, 0.85f}, false},
                      FadingCase{"fading_20_dB", {1.0f, 0.8f, 0.55f, 0.32f, 0.18f, 0.1f, 0.18f, 0.32f, 0.55f, 0.8f}, true}),
    [](const ::testing::TestParamInfo<FadingCase>& info) { return std::string(info.param.name); });

namespace {

struct ProbeCase {
    const char* name;
    float dit_ms;
    float weight;     // marks longer and gaps shorter by this share of a dit
    float offset_hz;  // the tone off the mixer
    int averaged;     // the probe's power average
};

// "CQ CQ" keyed into one-millisecond sub-frames after a second of noise,
// at 20 dB over the noise of one sub-frame.
std::vector<std::complex<float>> keyed_cq(const ProbeCase& k, uint32_t seed)
{
    // Lengths in dits: marks positive, gaps negative.
    const int cq[] = {3, -1, 1, -1, 3, -1, 1, -3, 3, -1, 3, -1, 1, -1, 3, -7};
    std::vector<float> envelope(1000, 0.0f);
    for (int repeat = 0; repeat < 2; ++repeat) {
        for (int units : cq) {
            const bool mark = units > 0;
            const float ms = std::fabs(static_cast<float>(units)) * k.dit_ms + (mark ? 1.0f : -1.0f) * k.weight * k.dit_ms;
            envelope.insert(envelope.end(), static_cast<size_t>(std::lround(ms)), mark ? 1.0f : 0.0f);
        }
    }
    envelope.insert(envelope.end(), 500, 0.0f);
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.0f, std::sqrt(0.5f * 0.01f));
    std::vector<std::complex<float>> out;
    for (size_t n = 0; n < envelope.size(); ++n) {
        const float phase = 6.2831853f * k.offset_hz * static_cast<float>(n) / SUBFRAME_RATE_HZ;
        out.push_back(envelope[n] * std::polar(1.0f, phase) + std::complex<float>{noise(rng), noise(rng)});
    }
    return out;
}

}  // namespace

class ProbeTimesASender : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(ProbeTimesASender, ItsDitAndTone)
{
    const ProbeCase& k = GetParam();
    KeyingProbe probe(1000.0f / SUBFRAME_RATE_HZ, 16.0f, 300.0f, k.averaged);
    for (std::complex<float> x : keyed_cq(k, 3))
        probe.subframe(x);
    EXPECT_TRUE(probe.fits());
    EXPECT_NEAR(probe.dit_ms(), k.dit_ms, 0.1f * k.dit_ms);
    EXPECT_NEAR(probe.offset_hz(), k.offset_hz, 3.0f);
}

INSTANTIATE_TEST_SUITE_P(
    Senders, ProbeTimesASender,
    ::testing::Values(ProbeCase{"FiveWpm", 240.0f, 0.0f, 0.0f, 16}, ProbeCase{"TwentyWpmHeavy", 60.0f, 0.3f, 20.0f, 4},
                      ProbeCase{"TwentyWpmLight", 60.0f, -0.25f, -30.0f, 1},
                      ProbeCase{"FortyFiveWpm", 26.7f, 0.2f, 45.0f, 1}),
    [](const ::testing::TestParamInfo<ProbeCase>& info) { return std::string(info.param.name); });

// Noise keys short blips now and then; they must not pass for a sender.
TEST(KeyingProbe, FitsNoSpeedToNoise)
{
    for (int averaged : {1, 4, 16}) {
        KeyingProbe probe(1000.0f / SUBFRAME_RATE_HZ, 16.0f, 300.0f, averaged);
        std::mt19937 rng(static_cast<uint32_t>(averaged));
        std::normal_distribution<float> noise(0.0f, std::sqrt(0.5f * 0.01f));
        for (int n = 0; n < 60000; ++n)
            probe.subframe({noise(rng), noise(rng)});
        EXPECT_FALSE(probe.fits()) << averaged << " powers averaged, dit " << probe.dit_ms();
    }
}
