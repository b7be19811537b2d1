// The front end's building blocks, each driven directly.
#include "front_end/biquad.h"
#include "front_end/input_limiter.h"
#include "front_end/input_resampler.h"
#include "front_end/keying_machine.h"
#include "front_end/quadrature_mixer.h"
#include "front_end/squelch_gate.h"
#include "front_end/startup_screen.h"
#include "timing/timing_classifier.h"
#include "timing/timing_gates.h"
#include "front_end/tone_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace dahdit_internal;

// ----------------------------------------------------------------- limiter

int32_t float_order(float f)
{
    // Reading the bits as an integer gives neighbouring floats of one sign neighbouring integers.
    // memcpy does this without breaking the aliasing rules that a pointer cast would break.
    int32_t i = 0;
    std::memcpy(&i, &f, sizeof i);
    // Negative floats have the sign bit set and grow downwards, so they are mirrored below zero.
    // Both zeros map to 0, and the smallest negative float maps to -1. The difference of two
    // results is thus their distance in representable floats, even across zero.
    return i < 0 ? INT32_MIN - i : i;
}

TEST(FastTanh, StaysWithinThreeUlpsOfLibm)
{
    int worst = 0;
    // Multiplying by 1.0001 spaces the points by relative size, about 6900 to each doubling, so
    // tiny arguments are tested as densely as large ones. An additive step would hardly touch the
    // range near 1e-6.
    for (float u = 1e-6f; u < 12.0f; u *= 1.0001f) {
        for (float v : {u, -u}) {
            const int ulps = std::abs(float_order(fast_tanh(v)) - float_order(std::tanh(v)));
            worst = std::max(worst, ulps);
            ASSERT_LE(ulps, 3) << v;
        }
    }
    // Zero must come out exactly and the far ends must saturate at exactly 1 and -1. All three
    // arguments lie outside the sweep above.
    EXPECT_EQ(fast_tanh(0.0f), 0.0f);
    EXPECT_EQ(fast_tanh(50.0f), 1.0f);
    EXPECT_EQ(fast_tanh(-50.0f), -1.0f);
}

// ----------------------------------------------------------------- filters

TEST(ButterworthLowpass, DesignAt50HzMatchesTheFixedDefault)
{
    const BiquadCoefficients fixed = butterworth_lowpass(0.0f);
    const BiquadCoefficients designed = butterworth_lowpass(50.0f);
    // The tolerances follow the size of the coefficients. A second-order Butterworth low-pass has
    // b1 = 2 * b0, hence twice the allowance. The b values are around 4e-4 at 50 Hz, while a1 and
    // a2 are near 2 and 1 in magnitude, where a float resolves far less.
    EXPECT_NEAR(designed.b0, fixed.b0, 1e-8f);
    EXPECT_NEAR(designed.b1, fixed.b1, 2e-8f);
    EXPECT_NEAR(designed.b2, fixed.b2, 1e-8f);
    EXPECT_NEAR(designed.a1, fixed.a1, 2e-6f);
    EXPECT_NEAR(designed.a2, fixed.a2, 2e-6f);
}

TEST(ButterworthLowpass, PassesDcAndStopsTheMixerImage)
{
    for (float cutoff_hz : {20.0f, 50.0f, 200.0f}) {
        const BiquadCoefficients c = butterworth_lowpass(cutoff_hz);
        // Each cascade carries its own filter history, so the constant and the image tone need one
        // each. Both are made anew for every cutoff.
        LowpassCascade dc;
        LowpassCascade image;
        float dc_out = 0.0f;
        float image_peak = 0.0f;
        for (int n = 0; n < 16000; ++n) {
            dc_out = dc.process(1.0f, c);
            // The mixer's sum product of an 800 Hz tone sits at 1600 Hz.
            const float y = image.process(std::cos(6.2831855f * 1600.0f * static_cast<float>(n) / 8000.0f), c);
            // The cosine starts abruptly and rings through the filter. Taking the peak after the
            // first 8000 samples, one second, leaves the settled response.
            if (n > 8000)
                image_peak = std::max(image_peak, std::fabs(y));
        }
        EXPECT_NEAR(dc_out, 1.0f, 1e-3f) << cutoff_hz;
        EXPECT_LT(image_peak, 1e-3f) << cutoff_hz;
    }
}

// -------------------------------------------------------------- oscillators

// The oscillators turn a phasor instead of evaluating sine and cosine; over
// ten minutes, through a retune, they must stay on the phase they keep.
TEST(QuadratureMixer, StaysOnItsPhaseForTenMinutesAndThroughARetune)
{
    for (float tone_hz : {300.0f, 800.0f, 1234.5f, 3999.0f}) {
        QuadratureMixer mixer(tone_hz);
        float step = TWO_PI * tone_hz / INTERNAL_RATE_HZ;
        float phase = 0.0f;
        double worst = 0.0;
        for (int n = 0; n < 600 * 8000; ++n) {
            // The retune comes at 123457 = 64 * 1929 + 1, so it falls inside a run of 64 steps and
            // not on a multiple of 64. The reference phase is not reset here: the mixer must
            // change its step and carry on from the phase it has reached.
            if (n == 123457) {
                const float retuned_hz = 0.75f * tone_hz;
                mixer.set_tone_hz(retuned_hz);
                step = TWO_PI * retuned_hz / INTERNAL_RATE_HZ;
            }
            float i = 0.0f;
            float q = 0.0f;
            // The mix comes before the phase advances, so the first sample is expected at phase 0.
            // The factor 0.5 in the comparison undoes the input of 2.0.
            mixer.mix(2.0f, i, q);
            worst = std::max({worst, std::fabs(0.5 * static_cast<double>(i) - std::cos(static_cast<double>(phase))),
                              std::fabs(0.5 * static_cast<double>(q) - std::sin(static_cast<double>(phase)))});
            // The reference adds and wraps in float on purpose. A reference phase computed exactly
            // from n would drift away from the accumulated one over 4.8 million steps and report
            // that rounding as an error.
            phase += step;
            if (phase > TWO_PI)
                phase -= TWO_PI;
        }
        // Between restarts the kept phase itself rounds by up to half an ulp
        // per step, which the exact turn does not: 64 steps, under 2e-5.
        EXPECT_LT(worst, 2e-5) << tone_hz;
    }
}

// Driven by a unit tone off by a few hertz, the loop keeps the magnitude
// (its rotation stays on the unit circle) and locks, so the in-phase arm
// carries the tone.
TEST(ToneTrackingLoop, KeepsTheMagnitudeAndLocksOnAnOffsetTone)
{
    for (float offset_hz : {-12.0f, 0.0f, 3.0f, 8.0f}) {
        ToneTrackingLoop loop;
        loop.reset();
        double worst_magnitude = 0.0;
        float worst_in_phase = 1.0f;
        for (int n = 0; n < 60 * 8000; ++n) {
            // The extra radian gives the loop a phase error to remove even when the offset is 0
            // Hz. Without it that case would start out already locked.
            const double phase = 2.0 * M_PI * static_cast<double>(offset_hz) * n / 8000.0 + 1.0;
            float in_phase = 0.0f;
            const float m = loop.process(static_cast<float>(std::cos(phase)), static_cast<float>(std::sin(phase)), in_phase);
            // A pure rotation leaves the magnitude at 1 whether or not the loop has locked, so
            // this is checked from the first sample. The in-phase arm gets two seconds to settle
            // first.
            worst_magnitude = std::max(worst_magnitude, std::fabs(static_cast<double>(m) - 1.0));
            if (n > 2 * 8000)
                worst_in_phase = std::min(worst_in_phase, in_phase);
        }
        EXPECT_LT(worst_magnitude, 1e-5) << offset_hz;
        // The in-phase arm is the cosine of the remaining phase error, so 0.999 allows about 2.6
        // degrees.
        EXPECT_GT(worst_in_phase, 0.999f) << offset_hz;
    }
}

// --------------------------------------------------------------- resampler

std::vector<float> resampled(InputResampler& r, const std::vector<float>& in, int block)
{
    // The resampler keeps its state from block to block and is not flushed at the end, so the
    // output falls short by what the filter still holds. The last block may be shorter than the
    // rest.
    std::vector<float> out;
    for (size_t start = 0; start < in.size(); start += static_cast<size_t>(block)) {
        const int n = std::min(block, static_cast<int>(in.size() - start));
        r.run(in.data() + start, n, [&](const float* x, int count) { out.insert(out.end(), x, x + count); });
    }
    return out;
}

std::vector<float> tone(float rate_hz, float tone_hz, float seconds)
{
    // The length is truncated to whole samples: 44100.5 Hz for one second gives 44100. The phase
    // is computed in double from n, so no rounding error builds up along the tone.
    std::vector<float> x(static_cast<size_t>(rate_hz * seconds));
    for (size_t n = 0; n < x.size(); ++n)
        x[n] = static_cast<float>(std::sin(2.0 * M_PI * static_cast<double>(tone_hz) * static_cast<double>(n) /
                                           static_cast<double>(rate_hz)));
    return x;
}

// RMS over the second half, past the filter's start-up.
float settled_rms(const std::vector<float>& x)
{
    double sum = 0.0;
    for (size_t n = x.size() / 2; n < x.size(); ++n)
        sum += static_cast<double>(x[n]) * static_cast<double>(x[n]);
    // Subtracting the half instead of dividing again counts the second half correctly for odd
    // sizes. An empty vector gives 0 / 0, a NaN, which fails the comparisons in the tests below.
    return static_cast<float>(std::sqrt(sum / static_cast<double>(x.size() - x.size() / 2)));
}

TEST(InputResampler, PassesThroughOnlyWithinHalfAPercentOf8000Hz)
{
    struct Row {
        float rate_hz;
        bool passthrough;
    };
    // Half a percent of 8000 is 40 Hz, so the limits are 7960 and 8040. The rows at 7980 and 8020
    // lie inside them, those at 7950 and 8050 just outside.
    for (const Row& row : {Row{8000.0f, true}, Row{8020.0f, true}, Row{7980.0f, true}, Row{8050.0f, false},
                           Row{7950.0f, false}, Row{48000.0f, false}, Row{44100.5f, false}}) {
        InputResampler r(row.rate_hz);
        EXPECT_EQ(r.passthrough(), row.passthrough) << row.rate_hz;
        std::vector<float> in(static_cast<size_t>(row.rate_hz), 0.25f);
        const size_t expected = row.passthrough ? in.size() : 8000;
        // The filter holds back the internal samples of its last half-length.
        const double held = row.passthrough ? 0.0 : 0.5 * r.taps() * 8000.0 / static_cast<double>(row.rate_hz) + 1.0;
        // One second of input should give 8000 samples less what the filter holds. Half the taps
        // are converted from input to internal samples: at 48000 Hz that is taps / 12, plus one
        // for rounding. A value of -1 allows one sample too many.
        const double missing = static_cast<double>(expected) - static_cast<double>(resampled(r, in, 4096).size());
        EXPECT_GE(missing, -1.0) << row.rate_hz;
        EXPECT_LE(missing, held) << row.rate_hz;
    }
}

// Tones the decoder listens to pass at full level and keep their frequency;
// what would fold onto them from above 4000 Hz is removed. The linear
// interpolator this replaced let a 7200 Hz tone through as 800 Hz at about
// half its level.
TEST(InputResampler, PassesTheBandAndRemovesWhatWouldAlias)
{
    for (float rate_hz : {11025.0f, 22050.0f, 44100.0f, 48000.0f, 96000.0f, 44100.5f}) {
        for (float tone_hz : {300.0f, 800.0f, 2000.0f}) {
            InputResampler r(rate_hz);
            const std::vector<float> out = resampled(r, tone(rate_hz, tone_hz, 1.0f), 512);
            // 0.7071 is the RMS of a sine of amplitude 1, so the band must pass with unity gain to
            // within 0.01.
            EXPECT_NEAR(settled_rms(out), 0.70710677f, 0.01f) << rate_hz << " Hz input, tone " << tone_hz;
            // The tone is still where it was: correlating with it at 8000 Hz
            // finds the whole level.
            double re = 0.0;
            double im = 0.0;
            for (size_t n = out.size() / 2; n < out.size(); ++n) {
                const double phase = 2.0 * M_PI * static_cast<double>(tone_hz) * static_cast<double>(n) / 8000.0;
                re += static_cast<double>(out[n]) * std::cos(phase);
                im += static_cast<double>(out[n]) * std::sin(phase);
            }
            // Twice the correlation divided by the sample count is the amplitude of the tone at
            // that frequency. Using hypot makes it independent of phase, so a shift in time would
            // not show here; a shift in frequency would.
            const double amplitude = 2.0 * std::hypot(re, im) / static_cast<double>(out.size() - out.size() / 2);
            EXPECT_NEAR(amplitude, 1.0, 0.02) << rate_hz << " Hz input, tone " << tone_hz;
        }
        // Sampled at 8000 Hz, 7200, 8800 and 15200 Hz would all fold to 800 Hz, and 6200 Hz to
        // 1800 Hz.
        for (float alias_hz : {6200.0f, 7200.0f, 8800.0f, 15200.0f}) {
            // A tone at or above half the input rate cannot be represented in the input itself. At
            // 11025 Hz this skips all four tones, at 22050 Hz just the one at 15200 Hz.
            if (alias_hz >= 0.5f * rate_hz)
                continue;
            InputResampler r(rate_hz);
            const std::vector<float> out = resampled(r, tone(rate_hz, alias_hz, 1.0f), 512);
            // At least 45 dB down (designed for 50).
            EXPECT_LT(settled_rms(out), 0.70710677f * 5.6e-3f) << rate_hz << " Hz input, tone " << alias_hz;
        }
    }
}

// Rising from a low rate the images above the input's band are removed too.
TEST(InputResampler, RisingFromALowRateKeepsTheToneAndDropsItsImage)
{
    InputResampler r(6000.0f);
    const std::vector<float> out = resampled(r, tone(6000.0f, 800.0f, 1.0f), 100);
    // One second becomes 8000 internal samples, less half the filter length converted to the
    // internal rate, which here is two thirds of the taps.
    EXPECT_NEAR(static_cast<double>(out.size()), 8000.0 - 0.5 * r.taps() * 8000.0 / 6000.0, 2.0);
    EXPECT_NEAR(settled_rms(out), 0.70710677f, 0.01f);
    // The image of 800 Hz at 6000 - 800 = 5200 Hz would sit above 4000 Hz
    // and fold back to 2800 Hz: measure what lies there.
    double re = 0.0;
    double im = 0.0;
    for (size_t n = out.size() / 2; n < out.size(); ++n) {
        const double phase = 2.0 * M_PI * 2800.0 * static_cast<double>(n) / 8000.0;
        re += static_cast<double>(out[n]) * std::cos(phase);
        im += static_cast<double>(out[n]) * std::sin(phase);
    }
    // This is an amplitude compared with the unit input tone, so 5.6e-3 means 45 dB down, the same
    // bound as for the aliases above.
    EXPECT_LT(2.0 * std::hypot(re, im) / static_cast<double>(out.size() - out.size() / 2), 5.6e-3);
}

// Internal sample k lies at input time k times the ratio: a slow ramp comes
// out as the same ramp at the new rate, with no delay.
TEST(InputResampler, InternalSamplesLieAtTheirInputTime)
{
    // The ratios are 1.5, 5.5125 and 6, so both whole and fractional input positions are covered.
    for (float rate_hz : {12000.0f, 44100.0f, 48000.0f}) {
        InputResampler r(rate_hz);
        const double ratio = static_cast<double>(rate_hz) / 8000.0;
        std::vector<float> ramp(static_cast<size_t>(rate_hz / 10.0f));
        for (size_t i = 0; i < ramp.size(); ++i)
            ramp[i] = static_cast<float>(static_cast<double>(i) / static_cast<double>(ramp.size()));
        // Blocks of 7 samples put many block borders inside the ramp. At 48000 Hz the ramp has
        // 4800 samples, so internal sample 100 lies at input 600 and must read 600 / 4800 = 0.125.
        const std::vector<float> out = resampled(r, ramp, 7);
        // Away from both ends, where the filter sees the ramp on both sides.
        for (size_t k = 100; k + 100 < out.size(); ++k)
            EXPECT_NEAR(out[k], static_cast<double>(k) * ratio / static_cast<double>(ramp.size()), 1e-4)
                << rate_hz << " Hz, sample " << k;
    }
}

// The vectors are compared for exact equality, not closeness, so a rounding difference that
// depends on where a block ends fails the test as well.
TEST(InputResampler, BlockSizeDoesNotChangeTheSequence)
{
    for (float rate_hz : {48000.0f, 44100.0f, 8050.0f, 11025.0f, 6000.0f, 44100.5f}) {
        // 4801 is not a multiple of 37, 511, 512 or 513, so those runs end with a short block.
        std::vector<float> in(4801);
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = std::sin(0.37f * static_cast<float>(i));
        InputResampler whole(rate_hz);
        const std::vector<float> reference = resampled(whole, in, static_cast<int>(in.size()));
        for (int block : {1, 37, 511, 512, 513}) {
            InputResampler other(rate_hz);
            EXPECT_EQ(resampled(other, in, block), reference) << rate_hz << " Hz in blocks of " << block;
        }
        // This resampler has already consumed the whole input. Matching the reference again shows
        // that reset clears both the filter history and the position between samples.
        whole.reset();
        EXPECT_EQ(resampled(whole, in, 100), reference) << rate_hz << " Hz after a reset";
    }
}

// ---------------------------------------------------------- keying machine

// Drives a machine with runs of (key, samples) and lists what it reports:
// "M<len>" a closed mark, "S<len>" a confirmed space, "I" an idle flush.
std::vector<std::string> keyed(KeyingMachine& m, const std::vector<std::pair<bool, int>>& runs, float dit_ms = -1.0f)
{
    // The callbacks hold a reference to this local list and stay in the machine after the return.
    // Before the machine is stepped again they must be replaced, as another call of this function
    // does.
    std::vector<std::string> events;
    m.close_mark = [&](int n) { events.push_back("M" + std::to_string(n)); };
    m.space_ended = [&](int n) { events.push_back("S" + std::to_string(n)); };
    m.idle_flush = [&] { events.push_back("I"); };
    for (const auto& run : runs)
        for (int i = 0; i < run.second; ++i)
            m.step(run.first, dit_ms, true);
    return events;
}

// One scenario: the smoother flag and holdoff go to the constructor, the gates are set afterwards,
// and the runs are fed at 8000 samples per second. The events must then match in order and number.
struct KeyingCase {
    const char* name;
    bool smoother_on;
    int holdoff;
    KeyingGates gates;
    float dit_ms;
    std::vector<std::pair<bool, int>> runs;
    std::vector<std::string> expected;
};

// These are the confirm counts and long-space flag that the row hint20_with_smoother below expects
// from the derivation. The element limits keep their defaults.
KeyingGates smoothed_gates()
{
    KeyingGates g;
    g.space_confirm = g.remark_confirm = 1;
    g.long_space = true;
    return g;
}

class KeyingMachineCases : public ::testing::TestWithParam<KeyingCase> {};

TEST_P(KeyingMachineCases, ReportsTheExpectedElements)
{
    const KeyingCase& c = GetParam();
    KeyingMachine m(c.smoother_on, c.holdoff);
    m.gates = c.gates;
    EXPECT_EQ(keyed(m, c.runs, c.dit_ms), c.expected);
}

// Lengths are in samples, 480 being 60 ms. A bridged gap counts into the mark: 400 + 30 + 400 =
// 830 and 480 + 300 + 480 = 1260. With a dit of 60 ms a gap of 300 is bridged and one of 500 is
// kept. A holdoff of 800 leaves 200 of a 1000-sample mark. Silence before the first mark or after
// the last gives no S event, because a space is reported once a mark has followed it.
INSTANTIATE_TEST_SUITE_P(
    Runs, KeyingMachineCases,
    ::testing::Values(
        KeyingCase{"mark_space_mark_then_one_idle_flush", false, 0, KeyingGates{}, -1.0f,
                   {{true, 400}, {false, 1000}, {true, 400}, {false, 9000}},
                   {"M400", "S1000", "M400", "I"}},
        KeyingCase{"dropout_shorter_than_half_a_confirm_joins_the_mark", false, 0, KeyingGates{}, -1.0f,
                   {{true, 400}, {false, 30}, {true, 400}, {false, 200}},
                   {"M830"}},
        KeyingCase{"burst_shorter_than_remark_confirm_is_ignored", false, 0, KeyingGates{}, -1.0f,
                   {{false, 10}, {true, 400}, {false, 50}, {true, 20}, {false, 200}},
                   {"M400"}},
        KeyingCase{"short_burst_after_a_long_space_is_replaced", false, 0, KeyingGates{}, 60.0f,
                   {{true, 480}, {false, 2000}, {true, 100}, {false, 40}, {true, 480}, {false, 200}},
                   {"M480", "S2000", "M480"}},
        KeyingCase{"holdoff_swallows_the_start_of_a_mark", false, 800, KeyingGates{}, -1.0f,
                   {{true, 1000}, {false, 200}},
                   {"M200"}},
        KeyingCase{"smoother_needs_a_key_up_before_the_first_mark", true, 0, smoothed_gates(), -1.0f,
                   {{true, 400}, {false, 1000}, {true, 400}, {false, 10}},
                   {"M400"}},
        KeyingCase{"long_space_confirmation_bridges_a_short_gap", false, 0, smoothed_gates(), 60.0f,
                   {{false, 1}, {true, 480}, {false, 300}, {true, 480}, {false, 500}},
                   {"M1260"}},
        KeyingCase{"long_space_confirmation_accepts_a_full_gap", false, 0, smoothed_gates(), 60.0f,
                   {{false, 1}, {true, 480}, {false, 500}, {true, 480}, {false, 500}},
                   {"M480", "S500", "M480"}}),
    [](const ::testing::TestParamInfo<KeyingCase>& info) { return std::string(info.param.name); });

TEST(KeyingMachine, IdleFlushFiresOncePerSilence)
{
    KeyingMachine m(false, 0);
    const auto events = keyed(m, {{true, 400}, {false, 40000}});
    EXPECT_EQ(events, (std::vector<std::string>{"M400", "I"}));
    EXPECT_GT(m.idle_count(), 4000);
}

// ------------------------------------------------------------ squelch gate

TEST(SquelchGate, OpensAfterWarmUpAndClosesTwoSecondsAfterTheSignalFades)
{
    SquelchGate gate(0.4f);  // opens at 20 dB
    ASSERT_FALSE(gate.open());
    // The loop makes one update fewer than the warm-up needs, and the SNR must still read exactly
    // 0. The single update after it completes the warm-up.
    for (int i = 1; i < SquelchGate::WARM_UP_SAMPLES; ++i) {
        EXPECT_FALSE(gate.update(100.0f, 1.0f));
        ASSERT_EQ(gate.snr_db(), 0.0f) << i;
    }
    gate.update(100.0f, 1.0f);
    // The ratio of 100 to 1 is taken as amplitude: 20 * log10(100) = 40 dB, well above the opening
    // level of 20 dB.
    EXPECT_FLOAT_EQ(gate.snr_db(), 40.0f);
    EXPECT_TRUE(gate.open());

    int closed_after = 0;
    // An update returns true at the moment the gate closes, which ends the loop. If it does not
    // close within 40000 samples, closed_after stays 0 and the range check below fails.
    for (int i = 1; i <= 40000 && closed_after == 0; ++i)
        if (gate.update(1.0f, 1.0f))
            closed_after = i;
    // About 555 samples for 40 dB to decay below 20 dB, then the 16000 hold.
    EXPECT_NEAR(closed_after, 555 + SquelchGate::HOLD_SAMPLES, 5);
    EXPECT_FALSE(gate.open());
    EXPECT_FALSE(gate.update(1.0f, 1.0f)) << "closing is reported once";
}

TEST(SquelchGate, NonPositiveLevelKeepsTheGateOpen)
{
    SquelchGate gate(0.4f);
    gate.set_level(0.0f);
    EXPECT_TRUE(gate.open());
    // Signal and floor are equal, and 30000 samples outlast the 16000-sample hold, so a gate with
    // a positive level would have had time to close.
    for (int i = 0; i < 30000; ++i)
        ASSERT_FALSE(gate.update(1.0f, 1.0f));
    EXPECT_TRUE(gate.open());
    EXPECT_EQ(gate.snr_db(), 0.0f) << "no SNR work while the squelch is off";
}

// ------------------------------------------------------------ timing gates

struct GateCase {
    // The five float fields after the name are inputs copied into the configuration. The rest are
    // the expected results; the gate and smoother lengths are in samples at 8000 Hz.
    const char* name;
    float wpm_hint, wpm_max, smooth_ms, min_space_ms, wpm_autolock;
    int space_confirm, remark_confirm;
    bool long_space;
    int min_element, min_element_cap, min_element_floor, max_mark, smoother_length;
    bool lock_armed;
};

class CreationGates : public ::testing::TestWithParam<GateCase> {};

TEST_P(CreationGates, AreDerivedFromTheSpeeds)
{
    const GateCase& c = GetParam();
    // Starting from the defaults keeps the settings a row does not name, such as the holdoff, the
    // same for all rows.
    dahdit_config_t config = dahdit_default_config();
    config.wpm_hint = c.wpm_hint;
    config.wpm_max = c.wpm_max;
    config.smooth_ms = c.smooth_ms;
    config.min_space_ms = c.min_space_ms;
    config.wpm_autolock = c.wpm_autolock;
    TimingClassifier classifier;
    const CreationTiming t = derive_creation_timing(config, classifier);
    EXPECT_EQ(t.gates.space_confirm, c.space_confirm);
    EXPECT_EQ(t.gates.remark_confirm, c.remark_confirm);
    EXPECT_EQ(t.gates.long_space, c.long_space);
    EXPECT_EQ(t.gates.min_element, c.min_element);
    EXPECT_EQ(t.gates.min_element_cap, c.min_element_cap);
    EXPECT_EQ(t.gates.min_element_floor, c.min_element_floor);
    EXPECT_EQ(t.gates.max_mark, c.max_mark);
    EXPECT_EQ(t.smoother_length, c.smoother_length);
    EXPECT_EQ(t.lock_armed, c.lock_armed);
}

// A dit lasts 1200 / wpm ms, at 8 samples per ms. A wpm_max of 60 gives 20 ms or 160 samples, the
// minimum element in most rows. A hint of 20 gives 480 samples, and max_mark 2880 is six of them;
// a hint of 25 gives 384, of which 307 is 0.8 and 192 is half. The hint of 250 still sets
// max_mark: 38.4 samples times six, cut to 230. An explicit 10 ms smoother is 80 samples.
INSTANTIATE_TEST_SUITE_P(
    Configurations, CreationGates,
    ::testing::Values(
        GateCase{"defaults", 0, 60, 0, 0, 0, 120, 64, false, 160, 160, 160, 0, 0, false},
        GateCase{"hint20_with_smoother", 20, 60, 0, 0, 0, 1, 1, true, 64, 192, 160, 2880, 240, false},
        GateCase{"hint25_without_smoother", 25, 60, -1, 0, 0, 307, 192, false, 160, 160, 160, 0, 0, false},
        GateCase{"hint25_long_space", 25, 60, -1, 10, 0, 307, 192, true, 160, 160, 160, 0, 0, false},
        GateCase{"autolock8", 0, 60, 0, 0, 8, 112, 64, false, 160, 160, 160, 0, 0, true},
        GateCase{"autolock_without_wpm_max", 0, 0, 0, 0, 8, 168, 96, false, 64, 64, 64, 0, 0, true},
        GateCase{"autolock_out_of_range_is_off", 0, 60, 0, 0, 101, 120, 64, false, 160, 160, 160, 0, 0, false},
        GateCase{"explicit_smoother_without_hint", 0, 60, 10, 0, 0, 1, 1, false, 160, 160, 160, 0, 80, false},
        GateCase{"hint_above_200_is_ignored_but_sizes_the_smoother", 250, 60, 0, 0, 0, 1, 1, true, 160, 160, 160,
                 230, 23, false}),
    [](const ::testing::TestParamInfo<GateCase>& info) { return std::string(info.param.name); });

TEST(CreationGates, HintSeedsTheDitLimitsAndWpmMaxOverridesTheMinimum)
{
    dahdit_config_t config = dahdit_default_config();
    config.wpm_hint = 25.0f;
    TimingClassifier classifier;
    // The returned timing is not needed here. The function also writes the dit limits into the
    // classifier it is given, and those are what this test reads. From the hint alone the minimum
    // would be 0.7 * 48 = 33.6 ms.
    derive_creation_timing(config, classifier);
    EXPECT_FLOAT_EQ(classifier.configured_dit_ms, 48.0f);
    EXPECT_FLOAT_EQ(classifier.running_dit_ms, 48.0f);
    EXPECT_FLOAT_EQ(classifier.minimum_dit_ms, 20.0f) << "1200 / wpm_max replaces 0.7 dit";
    EXPECT_FLOAT_EQ(classifier.dit_centre(), 48.0f);
}

TEST(CreationGates, AbsurdLengthsSaturateInsteadOfOverflowing)
{
    dahdit_config_t config = dahdit_default_config();
    // A speed of 1e-9 wpm makes a dit of 1.2e12 ms, about 1e16 samples, far beyond an int.
    // Converting such a float to int is undefined in C++, so the value has to be limited before
    // the conversion. The bounds below ask for a large positive result, not an exact maximum.
    config.wpm_hint = 1e-9f;
    config.wpm_max = 1e-9f;
    config.holdoff_ms = 1e30f;
    TimingClassifier classifier;
    const CreationTiming t = derive_creation_timing(config, classifier);
    EXPECT_GT(t.gates.max_mark, 1000000000);
    EXPECT_GT(t.gates.min_element_floor, 1000000000);
    EXPECT_GT(t.holdoff, 1000000000);
}

TEST(RescanGates, FollowWpmMaxOnly)
{
    KeyingGates g;
    // Both counts start at 1, the values used with a smoother, to show that they are overwritten.
    // The results equal those of the autolock8 row above.
    g.space_confirm = g.remark_confirm = 1;
    derive_rescan_gates(60.0f, g);
    EXPECT_EQ(g.space_confirm, 112);
    EXPECT_EQ(g.remark_confirm, 64);
    EXPECT_EQ(g.min_element, 160);
    EXPECT_EQ(g.min_element_cap, 160);
    EXPECT_EQ(g.min_element_floor, 160);

    KeyingGates unbounded;
    // 99 is a marker: without a wpm_max there is no shortest dit to derive a minimum from, so the
    // field must keep what it held. The confirm counts still get fixed values, 168 and 96 samples,
    // which are 21 and 12 ms.
    unbounded.min_element = 99;
    derive_rescan_gates(0.0f, unbounded);
    EXPECT_EQ(unbounded.space_confirm, 168);
    EXPECT_EQ(unbounded.remark_confirm, 96);
    EXPECT_EQ(unbounded.min_element, 99);
}

TEST(LockedGates, FollowTheLockedDit)
{
    KeyingGates g;
    // 60 ms is 480 samples. The expected values are 0.8, 0.5 and 0.4 of it: 384, 240 and 192. The
    // minimum element and its cap end up equal.
    apply_locked_dit(60.0f, g);
    EXPECT_EQ(g.space_confirm, 384);
    EXPECT_EQ(g.remark_confirm, 240);
    EXPECT_EQ(g.min_element, 192);
    EXPECT_EQ(g.min_element_cap, 192);
}

// ----------------------------------------------------------- start-up screen

HeldEvent mark(int samples, float level) { return {HeldEvent::Kind::Mark, true, samples, 0, level}; }
// A space is held with level 0 and still comes out in the tests below, so the level decides the
// fate of marks, not of spaces.
HeldEvent space(int samples) { return {HeldEvent::Kind::Space, true, samples, 0, 0.0f}; }

std::vector<std::string> resolved(StartupScreen& s, float floor, int floor_samples)
{
    std::vector<std::string> out;
    // While the screen cannot decide yet, resolve emits nothing and the result is empty. Events
    // are listed in the order they are released.
    s.resolve(floor, floor_samples, [&](const HeldEvent& e) {
        const char* kind = e.kind == HeldEvent::Kind::Mark ? "M" : e.kind == HeldEvent::Kind::Space ? "S" : "I";
        out.push_back(kind + (e.kind == HeldEvent::Kind::Idle ? std::string() : std::to_string(e.samples)));
    });
    return out;
}

TEST(StartupScreen, DropsMarksAtNoiseLevelAndJoinsTheirTimeToTheSpace)
{
    StartupScreen s;
    s.reset();
    for (const HeldEvent& e : {mark(100, 1.2f), space(200), mark(300, 10.0f), space(200), mark(90, 2.0f),
                               space(250), HeldEvent{HeldEvent::Kind::Idle, true, 0, 0, 0.0f}, mark(300, 9.0f)})
        s.hold(e);
    // The marks at 1.2 and 2.0 are dropped. The first takes the space after it along, since no
    // mark precedes it. The second joins its neighbours: 200 + 90 + 250 = 540. That space comes
    // out after the idle event because it is still growing until the next kept mark arrives.
    EXPECT_EQ(resolved(s, 1.0f, 1000), (std::vector<std::string>{"M300", "I", "S540", "M300"}));
    EXPECT_FALSE(s.active());
    EXPECT_EQ(s.held(), 0);
}

TEST(StartupScreen, WaitsForAFloorLearnedFromEnoughSamples)
{
    StartupScreen s;
    s.reset();
    s.hold(mark(300, 10.0f));
    // One sample of evidence too few keeps the screen active although the mark is ten times the
    // floor. Nothing is lost by asking early: this mark is the first one released at the end.
    EXPECT_TRUE(resolved(s, 1.0f, StartupScreen::FLOOR_EVIDENCE_SAMPLES - 1).empty());
    EXPECT_TRUE(s.active());
    s.hold(space(200));
    s.hold(mark(90, 4.9f));
    EXPECT_TRUE(resolved(s, 1.0f, 1000).empty()) << "the newest mark does not clear the floor";
    s.hold(space(200));
    s.hold(mark(300, 10.0f));
    // Once the newest mark is clear of the floor, everything held is resolved together. The mark
    // at 4.9 is dropped, and its time joins the spaces: 200 + 90 + 200 = 490.
    EXPECT_EQ(resolved(s, 1.0f, 1000), (std::vector<std::string>{"M300", "S490", "M300"}));
}

TEST(StartupScreen, EndsAfterItsLimitAndNeverHoldsMoreThanItsCapacity)
{
    StartupScreen s;
    s.reset();
    // Holding events beyond the capacity must leave the count at the capacity. It also does not
    // use up the time limit, which the ticks below count from the start.
    for (int i = 0; i < StartupScreen::CAPACITY + 50; ++i)
        s.hold(mark(100, 1.0f));
    EXPECT_EQ(s.held(), StartupScreen::CAPACITY);
    // One tick fewer than the limit leaves the screen active, and the next one ends it, which pins
    // the limit to the exact sample.
    for (int i = 1; i < StartupScreen::LIMIT_SAMPLES; ++i)
        s.tick();
    EXPECT_TRUE(s.active());
    s.tick();
    EXPECT_FALSE(s.active());
    EXPECT_EQ(s.held(), 0) << "what could not be told from noise is dropped";
}
