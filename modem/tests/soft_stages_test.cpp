// The soft stage's tone follower and fading switch on synthetic frame sums:
// a weak tone must not make the follower wander (a wandering phase spoils
// every coherent mark sum), and the fading switch must let a mark score at
// a quarter of the track only under deep fades.
#include "soft/frequency_follower.h"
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
