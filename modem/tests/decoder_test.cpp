// The decoder object: sample processing, status, flushes, squelch, retuning,
// reset and start-up, observed through its internal state and callbacks.
#include "decoder.h"
#include "decoder_test_signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

using namespace decoder_test;

namespace {

struct DecoderDeleter {
    void operator()(dahdit* d) const { dahdit_destroy(d); }
};
using Decoder = std::unique_ptr<dahdit, DecoderDeleter>;

Decoder make(const dahdit_config_t& config)
{
    Decoder d(dahdit_create(&config));
    EXPECT_NE(d, nullptr);
    return d;
}

Decoder make_at(float rate_hz) { return make(config_at(rate_hz)); }

void push(dahdit* d, const std::vector<float>& x) { ASSERT_EQ(dahdit_push(d, x.data(), static_cast<int>(x.size())), 0); }

std::vector<float> tone(float seconds, float amplitude = 0.5f, float tone_hz = 800.0f)
{
    std::vector<float> x(static_cast<size_t>(seconds * 8000.0f));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = amplitude * std::sin(6.2831855f * tone_hz * static_cast<float>(i) / 8000.0f);
    return x;
}

// Text decoded from signal by a decoder made with config.
std::string decoded(const dahdit_config_t& config, const std::vector<float>& signal)
{
    Decoder d = make(config);
    Capture capture;
    capture.attach(d.get());
    push(d.get(), signal);
    return capture.text;
}

constexpr const char* CALL_TEXT = "CQ CQ DE K1ABC K1ABC K";

}  // namespace

// ------------------------------------------------------------------ status

TEST(DecoderStatus, ReportsTheToneAndDefaultsRightAfterCreation)
{
    for (float tone_hz : {0.0f, -5.0f, 700.0f}) {
        dahdit_config_t c = config_at(8000.0f);
        c.tone_freq = tone_hz;
        Decoder d = make(c);
        float freq = -1.0f, wpm = -1.0f, snr = -1.0f;
        dahdit_get_status(d.get(), &freq, &wpm, &snr);
        EXPECT_EQ(freq, tone_hz > 0.0f ? tone_hz : 800.0f);
        EXPECT_EQ(wpm, 20.0f);
        EXPECT_EQ(snr, 0.0f);
    }
}

TEST(DecoderStatus, CallbackArrivesEvery8000InternalSamplesFromCreation)
{
    struct Row {
        float rate_hz;
        int per_internal;  // input samples per internal sample
    };
    for (const Row& row : {Row{8000.0f, 1}, Row{48000.0f, 6}, Row{16000.0f, 2}}) {
        Decoder d = make_at(row.rate_hz);
        Capture capture;
        capture.attach(d.get());
        // Internal sample k is centred on input sample k·ratio, and the
        // anti-alias filter needs the half of its taps after that one, so
        // internal sample 8000 is made by input sample 7999·ratio + half + 1.
        const int half_taps = row.per_internal == 1 ? 0 : (dahdit_internal::InputResampler(row.rate_hz).taps() - 1) / 2;
        std::vector<float> x(static_cast<size_t>(7999 * row.per_internal + half_taps + 1), 0.0f);
        push(d.get(), std::vector<float>(x.size() - 1, 0.0f));
        EXPECT_EQ(capture.status_calls, 0) << row.rate_hz;
        push(d.get(), {0.0f});
        EXPECT_EQ(capture.status_calls, 1) << row.rate_hz;
        push(d.get(), std::vector<float>(static_cast<size_t>(8000 * 3 * row.per_internal), 0.0f));
        EXPECT_EQ(capture.status_calls, 4) << row.rate_hz;
    }
}

TEST(DecoderStatus, PublishesSpeedAndSnrOfTheSignal)
{
    dahdit_config_t c = config_at(8000.0f);
    c.tone_freq = 700.0f;
    Decoder d = make(c);
    std::vector<float> x = morse("PARIS PARIS PARIS PARIS PARIS PARIS", 8000.0f, 20, 0.5f, 700.0f);
    add_noise(x, noise_sigma(0.5f, 10.0f), 7);
    push(d.get(), x);
    float freq = 0.0f, wpm = 0.0f, snr = 0.0f;
    dahdit_get_status(d.get(), &freq, &wpm, &snr);
    EXPECT_EQ(freq, 700.0f);
    EXPECT_NEAR(wpm, 20.0f, 2.0f);
    EXPECT_GT(snr, 10.0f);
}

// ------------------------------------------------------------ key decision

TEST(DecoderKeying, DigitalSilenceNeverKeys)
{
    Decoder d = make_at(8000.0f);
    Capture capture;
    capture.attach(d.get());
    for (int i = 0; i < 3 * 8000; ++i) {
        const float zero = 0.0f;
        dahdit_push(d.get(), &zero, 1);
        ASSERT_FALSE(d->key_down()) << i;
    }
    EXPECT_TRUE(capture.mark_ms.empty());
    EXPECT_LE(d->trackers().envelope, 1e-6f);
}

TEST(DecoderKeying, ToneAfterSilenceKeysAtOnceAndReleasesAfterItStops)
{
    // At a set tone: with the tone search the first seconds wait for it.
    dahdit_config_t c = config_at(8000.0f);
    c.tone_freq = 800.0f;
    Decoder d = make(c);
    push(d.get(), silence(0.5f, 8000.0f));
    const std::vector<float> on = tone(0.3f);
    int first_down = -1;
    for (size_t i = 0; i < on.size(); ++i) {
        dahdit_push(d.get(), &on[i], 1);
        if (d->key_down() && first_down < 0)
            first_down = static_cast<int>(i);
    }
    EXPECT_GE(first_down, 0);
    EXPECT_LT(first_down, 16) << "keys as soon as the envelope leaves the floor";
    EXPECT_TRUE(d->key_down());
    int released_after = -1;
    const std::vector<float> off = silence(0.2f, 8000.0f);
    for (size_t i = 0; i < off.size() && released_after < 0; ++i) {
        dahdit_push(d.get(), &off[i], 1);
        if (!d->key_down())
            released_after = static_cast<int>(i);
    }
    EXPECT_GT(released_after, 0);
    EXPECT_LT(released_after, 20 * 8) << "within the filters' delay";
}

TEST(DecoderKeying, InputScaleDoesNotChangeTheDecisions)
{
    std::vector<float> signal = morse("VVV DE K1ABC TEST TEST", 8000.0f, 18);
    add_noise(signal, noise_sigma(0.5f, 10.0f), 3);
    std::vector<bool> reference;
    for (float scale : {1.0f, 1000.0f, 0.001f}) {
        Decoder d = make_at(8000.0f);
        std::vector<bool> keys;
        for (float x : signal) {
            const float scaled = x * scale;
            dahdit_push(d.get(), &scaled, 1);
            keys.push_back(d->key_down());
        }
        if (reference.empty()) {
            reference = keys;
            continue;
        }
        // After one second the limiter has settled; count disagreeing samples.
        int differ = 0;
        for (size_t i = 8000; i < keys.size(); ++i)
            differ += keys[i] != reference[i];
        EXPECT_LT(differ, 20) << scale;
    }
}

// One bad sample in the gap before a word: a non-finite one, or a finite
// spike far above the signal (a static crash, a glitch of the sound card).
// The decoder must copy the words that start a second and a half later.
struct ImpulseCase {
    const char* name;
    float sample;
};

class DecoderImpulse : public ::testing::TestWithParam<ImpulseCase> {};

TEST_P(DecoderImpulse, OneBadSampleDoesNotBlindTheDecoder)
{
    std::vector<float> signal = morse("VVV VVV", 8000.0f, 20);
    signal.push_back(GetParam().sample);
    append(signal, silence(1.5f, 8000.0f));
    append(signal, morse("CQ DE K1ABC K", 8000.0f, 20));
    append(signal, silence(1.0f, 8000.0f));  // lets the last character out
    add_noise(signal, noise_sigma(0.5f, 20.0f), 5);
    const std::string text = collapse(decoded(config_at(8000.0f), signal));
    EXPECT_NE(text.find("CQ DE K1ABC K"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DecoderImpulse,
    ::testing::Values(ImpulseCase{"zero_for_reference", 0.0f}, ImpulseCase{"nan", std::nanf("")},
                      ImpulseCase{"plus_infinity", std::numeric_limits<float>::infinity()},
                      ImpulseCase{"minus_infinity", -std::numeric_limits<float>::infinity()},
                      ImpulseCase{"spike_1e4", 0.5f * 1e4f}, ImpulseCase{"spike_1e6", -0.5f * 1e6f},
                      ImpulseCase{"spike_5e8", 0.5f * 5e8f}, ImpulseCase{"largest_float", 3.4e38f}),
    [](const ::testing::TestParamInfo<ImpulseCase>& info) { return std::string(info.param.name); });

struct DropCase {
    const char* name;
    float wpm_hint;    // 20 turns the decision smoother on, which bounds marks at six dits
    float burst_s;     // a lone key-down between two groups of dits
};

class DecoderDropsMarks : public ::testing::TestWithParam<DropCase> {};

TEST_P(DecoderDropsMarks, OnlyTheDitsBecomeElements)
{
    const DropCase& row = GetParam();
    dahdit_config_t c = config_at(8000.0f);
    c.wpm_hint = row.wpm_hint;
    std::vector<float> x = silence(0.5f, 8000.0f);
    append(x, morse("EEEE", 8000.0f, 20));
    append(x, tone(row.burst_s));
    append(x, silence(0.5f, 8000.0f));
    append(x, morse("EEEE", 8000.0f, 20));
    append(x, silence(1.0f, 8000.0f));  // as dahrx ends a file, so the wait for the tone search ends
    Decoder d = make(c);
    Capture capture;
    capture.attach(d.get());
    push(d.get(), x);
    ASSERT_EQ(capture.mark_ms.size(), 8u) << "only the eight dits";
    for (float ms : capture.mark_ms)
        EXPECT_NEAR(ms, 60.0f, 15.0f);
}

INSTANTIATE_TEST_SUITE_P(Bursts, DecoderDropsMarks,
                         ::testing::Values(DropCase{"shorter_than_the_element_minimum", 0.0f, 0.008f},
                                           DropCase{"longer_than_six_hinted_dits", 20.0f, 0.45f}),
                         [](const ::testing::TestParamInfo<DropCase>& info) { return std::string(info.param.name); });

// --------------------------------------------------------------- flushing

TEST(DecoderFlush, HalfASecondOfSilenceDeliversTheHeldCharacterOnce)
{
    Decoder d = make_at(8000.0f);
    Capture capture;
    capture.attach(d.get());
    push(d.get(), morse("PARIS PARIS PARIS TEST", 8000.0f, 20));
    const std::string before = capture.text;
    EXPECT_EQ(collapse(before).substr(0, 17), "PARIS PARIS PARIS");
    EXPECT_EQ(before.find("TEST"), std::string::npos) << "the last word is still held";
    // The encoder's trailing word gap (420 ms) plus 200 ms passes the half second.
    push(d.get(), silence(0.2f, 8000.0f));
    EXPECT_NE(capture.text.find("TEST"), std::string::npos);
    const std::string after = capture.text;
    push(d.get(), silence(5.0f, 8000.0f));
    EXPECT_EQ(capture.text, after) << "a longer silence delivers nothing more";
}

// ---------------------------------------------------------------- squelch

TEST(DecoderSquelch, OpensOnSignalAndClosesTwoSecondsAfterItFades)
{
    dahdit_config_t c = config_at(8000.0f);
    c.squelch = 0.4f;  // 20 dB
    Decoder d = make(c);
    Capture capture;
    capture.attach(d.get());
    const float sigma = noise_sigma(0.5f, 10.0f);
    std::vector<float> x = morse("PARIS PARIS PARIS PARIS PARIS", 8000.0f, 20);
    add_noise(x, sigma, 11);
    push(d.get(), x);
    ASSERT_TRUE(d->squelch().open());
    EXPECT_NE(collapse(capture.text).find("PARIS"), std::string::npos);

    std::vector<float> noise = silence(6.0f, 8000.0f);
    add_noise(noise, sigma, 12);
    int closed_at = -1;
    for (size_t i = 0; i < noise.size() && closed_at < 0; ++i) {
        dahdit_push(d.get(), &noise[i], 1);
        if (!d->squelch().open())
            closed_at = static_cast<int>(i);
    }
    // The SNR starts falling in the text's closing word gap; two seconds of hold follow.
    EXPECT_GE(closed_at, 16000 - 3360);
    EXPECT_LT(closed_at, 5 * 8000);
    EXPECT_EQ(d->classifier().element_count, 0);
    EXPECT_EQ(d->classifier().mark_count(), 0) << "the gate's close forgets the learned speed";
    const size_t marks = capture.mark_ms.size();
    push(d.get(), noise);
    EXPECT_EQ(capture.mark_ms.size(), marks) << "nothing passes the closed gate";
    EXPECT_FALSE(d->squelch().open());
}

// A squelch that opened on pure noise would let noise through as text.
TEST(DecoderSquelch, StaysClosedOnPureNoiseAndOpensForASignal)
{
    for (uint32_t seed : {1u, 2u, 3u, 4u}) {
        dahdit_config_t c = config_at(8000.0f);
        c.squelch = 0.3f;  // 17.5 dB
        Decoder d = make(c);
        std::vector<float> noise = silence(2.0f, 8000.0f);
        add_noise(noise, 0.05f, seed);
        bool ever_open = false;
        float first_snr_db = 0.0f;
        for (size_t i = 0; i < noise.size(); ++i) {
            dahdit_push(d.get(), &noise[i], 1);
            ever_open = ever_open || d->squelch().open();
            if (i == 7999)
                first_snr_db = d->squelch().snr_db();
        }
        EXPECT_FALSE(ever_open) << seed;
        EXPECT_LT(first_snr_db, 14.0f) << "the first SNR reads the real noise floor, seed " << seed;

        std::vector<float> signal = morse("PARIS PARIS PARIS", 8000.0f, 20, 0.5f);
        add_noise(signal, 0.05f, seed + 100);  // 0.5 amplitude over this noise: +20 dB
        push(d.get(), signal);
        EXPECT_TRUE(d->squelch().open()) << seed;
    }
}

TEST(DecoderSquelch, SettingZeroReopensAtOnceAndTheLiveLevelSurvivesReset)
{
    Decoder d = make_at(8000.0f);
    ASSERT_TRUE(d->squelch().open());
    dahdit_set_squelch(d.get(), 0.5f);
    dahdit_reset(d.get());
    EXPECT_FALSE(d->squelch().open()) << "reset follows the live level, not the configured 0";
    dahdit_set_squelch(d.get(), 0.0f);
    EXPECT_TRUE(d->squelch().open());
    dahdit_reset(d.get());
    EXPECT_TRUE(d->squelch().open());
}

// ------------------------------------------------------- retune and rescan

struct Locked {
    Decoder d;
    Capture capture;
};

// A decoder with the speed lock that has locked on 20 WPM.
void lock_on_20_wpm(Locked& l, float wpm_autolock)
{
    dahdit_config_t c = config_at(8000.0f);
    c.wpm_autolock = wpm_autolock;
    l.d = make(c);
    l.capture.attach(l.d.get());
    push(l.d.get(), morse("PARIS PARIS PARIS PARIS PARIS PARIS PARIS PARIS", 8000.0f, 20));
}

TEST(DecoderRetune, ZeroSelects800HzAndKeepsTheSpeed)
{
    Locked l;
    lock_on_20_wpm(l, 8.0f);
    ASSERT_NEAR(dahdit_detected_wpm(l.d.get()), 20.0f, 2.0f);
    const int marks = l.d->classifier().mark_count();
    dahdit_set_freq(l.d.get(), 0.0f);
    EXPECT_EQ(l.d->tone_hz(), 800.0f);
    EXPECT_EQ(l.d->classifier().mark_count(), marks);
    EXPECT_GT(dahdit_detected_wpm(l.d.get()), 0.0f);
}

TEST(DecoderRetune, WithTheLockEnabledARetuneForgetsTheSpeed)
{
    Locked l;
    lock_on_20_wpm(l, 8.0f);
    ASSERT_GT(dahdit_detected_wpm(l.d.get()), 0.0f);
    ASSERT_FALSE(l.d->lock_armed());
    dahdit_set_freq(l.d.get(), 650.0f);
    EXPECT_EQ(l.d->tone_hz(), 650.0f);
    EXPECT_EQ(dahdit_detected_wpm(l.d.get()), 0.0f);
    EXPECT_TRUE(l.d->lock_armed());
    EXPECT_EQ(l.d->classifier().mark_count(), 0);
    EXPECT_EQ(l.d->classifier().configured_dit_ms, 0.0f);
    EXPECT_EQ(l.d->keying().gates.space_confirm, 112);
    EXPECT_EQ(l.d->keying().gates.min_element, 160);
    EXPECT_EQ(l.d->keying().state(), dahdit_internal::KeyingState::Idle);
    float freq = 0.0f;
    dahdit_get_status(l.d.get(), &freq, nullptr, nullptr);
    EXPECT_EQ(freq, 800.0f) << "the published tone follows at the next tick";
    push(l.d.get(), silence(1.0f, 8000.0f));
    dahdit_get_status(l.d.get(), &freq, nullptr, nullptr);
    EXPECT_EQ(freq, 650.0f);
}

TEST(DecoderRetune, WithoutTheLockARetuneOrRescanKeepsTheSpeed)
{
    for (float wpm_autolock : {0.0f, 150.0f}) {
        Locked l;
        lock_on_20_wpm(l, wpm_autolock);
        const int marks = l.d->classifier().mark_count();
        const float dit_ms = l.d->classifier().dit_centre();
        ASSERT_GE(marks, 20);
        dahdit_set_freq(l.d.get(), 650.0f);
        dahdit_rescan_wpm(l.d.get());
        EXPECT_EQ(l.d->tone_hz(), 650.0f);
        EXPECT_EQ(l.d->classifier().mark_count(), marks) << wpm_autolock;
        EXPECT_EQ(l.d->classifier().dit_centre(), dit_ms) << wpm_autolock;
        EXPECT_EQ(dahdit_detected_wpm(l.d.get()), 0.0f);
    }
}

TEST(DecoderRetune, RescanRelearnsTheSpeed)
{
    Locked l;
    lock_on_20_wpm(l, 8.0f);
    dahdit_rescan_wpm(l.d.get());
    ASSERT_EQ(dahdit_detected_wpm(l.d.get()), 0.0f);
    push(l.d.get(), morse("PARIS PARIS PARIS PARIS PARIS PARIS PARIS PARIS", 8000.0f, 30));
    EXPECT_NEAR(dahdit_detected_wpm(l.d.get()), 30.0f, 4.0f);
}

// ------------------------------------------------------------------ reset

struct ResetCase {
    const char* name;
    float wpm_hint;
    const char* before;  // text sent before the reset, "" for noise only
};

class DecoderReset : public ::testing::TestWithParam<ResetCase> {};

// What a reset keeps (gates, dit limits, envelope time constants) is only
// touched by accepted marks; the rows either accept none before the reset or
// send at the speed the defaults already assume.
TEST_P(DecoderReset, ResetDecoderBehavesLikeAFreshOne)
{
    const ResetCase& row = GetParam();
    dahdit_config_t c = config_at(8000.0f);
    c.wpm_hint = row.wpm_hint;
    std::vector<float> first = silence(1.5f, 8000.0f);
    append(first, morse(row.before, 8000.0f, 20));
    add_noise(first, noise_sigma(0.5f, 6.0f), 21);
    std::vector<float> second = silence(0.3f, 8000.0f);
    append(second, morse("TEST DE W1AW W1AW K", 8000.0f, 20));
    append(second, silence(1.0f, 8000.0f));
    add_noise(second, noise_sigma(0.5f, 6.0f), 22);

    Decoder used = make(c);
    push(used.get(), first);
    push(used.get(), tone(0.02f));  // reset in the middle of a mark
    dahdit_reset(used.get());
    Capture after_reset;
    after_reset.attach(used.get());
    push(used.get(), second);

    Decoder fresh = make(c);
    Capture reference;
    reference.attach(fresh.get());
    push(fresh.get(), second);
    EXPECT_NE(collapse(reference.text).find("W1AW"), std::string::npos);
    EXPECT_EQ(after_reset.text, reference.text);
    EXPECT_TRUE(after_reset == reference);
}

INSTANTIATE_TEST_SUITE_P(Histories, DecoderReset,
                         ::testing::Values(ResetCase{"noise_without_hint", 0.0f, ""},
                                           ResetCase{"noise_with_hint", 20.0f, ""},
                                           ResetCase{"a_call_at_the_default_speed", 0.0f, "CQ CQ DE K1ABC K"}),
                         [](const ::testing::TestParamInfo<ResetCase>& info) { return std::string(info.param.name); });

// ------------------------------------------------------- start-up on noise

struct LeadCase {
    float lead_s;
    float snr_db;
};

class DecoderStartup : public ::testing::TestWithParam<LeadCase> {};

// Noise before the first signal used to key the decoder for about a second
// and poison the speed model, garbling the first twenty-odd characters.
TEST_P(DecoderStartup, NoiseBeforeTheSignalDecodesLikeSilence)
{
    const LeadCase& row = GetParam();
    const float sigma = noise_sigma(0.5f, row.snr_db);
    const std::vector<float> call = morse(CALL_TEXT, 8000.0f, 12);

    std::vector<float> quiet_lead = silence(row.lead_s, 8000.0f);
    std::vector<float> body = call;
    append(body, silence(1.0f, 8000.0f));
    add_noise(body, sigma, 5);
    append(quiet_lead, body);

    std::vector<float> noisy_lead = silence(row.lead_s, 8000.0f);
    add_noise(noisy_lead, sigma, 6);
    append(noisy_lead, body);

    const std::string reference = decoded(config_at(8000.0f), quiet_lead);
    EXPECT_NE(reference.find("DE K1ABC K1ABC K"), std::string::npos) << reference;
    EXPECT_EQ(decoded(config_at(8000.0f), noisy_lead), reference);
}

INSTANTIATE_TEST_SUITE_P(LeadNoise, DecoderStartup,
                         ::testing::Values(LeadCase{1.0f, 30.0f}, LeadCase{1.0f, 10.0f}, LeadCase{1.0f, 0.0f},
                                           LeadCase{2.0f, 30.0f}, LeadCase{2.0f, 0.0f}, LeadCase{0.3f, 20.0f}));

TEST(DecoderStartup, CwFromTheFirstSampleDecodesItsFirstCharacter)
{
    dahdit_config_t c = config_at(8000.0f);
    c.wpm_hint = 12.0f;
    std::vector<float> signal = morse(CALL_TEXT, 8000.0f, 12);
    append(signal, silence(1.0f, 8000.0f));
    EXPECT_EQ(collapse(decoded(c, signal)), CALL_TEXT);

    std::vector<float> late = silence(0.5f, 8000.0f);
    append(late, signal);
    EXPECT_EQ(decoded(config_at(8000.0f), signal), decoded(config_at(8000.0f), late))
        << "without a hint, too, the start of the recording costs nothing";
}

TEST(DecoderStartup, AfterResetNoiseIsScreenedAgain)
{
    Decoder d = make_at(8000.0f);
    push(d.get(), morse("PARIS PARIS", 8000.0f, 20));
    ASSERT_FALSE(d->startup().active());
    dahdit_reset(d.get());
    EXPECT_TRUE(d->startup().active());
    Capture capture;
    capture.attach(d.get());
    std::vector<float> noise = silence(2.0f, 8000.0f);
    add_noise(noise, 0.05f, 9);
    push(d.get(), noise);
    EXPECT_TRUE(capture.mark_ms.empty()) << "noise marks never reach the classifier";
    EXPECT_EQ(d->classifier().mark_count(), 0);
}

// ------------------------------------------------- options for hard signals

// A 1 Hz flutter 10 dB deep, as on a polar path: with the fading-aware
// envelope the marks in each trough still key; without it the envelope
// stays up at the peaks' level and the trough's letters are lost.
TEST(DecoderOptions, FadingEnvelopeKeysTheMarksOfAFastFade)
{
    const char* const text = "CQ CQ DE K1ABC K1ABC K TEST";
    std::vector<float> x = silence(1.0f, 8000.0f);
    append(x, morse(text, 8000.0f, 20));
    append(x, silence(1.0f, 8000.0f));
    for (size_t n = 0; n < x.size(); ++n) {
        const float cycle = 0.5f - 0.5f * std::cos(6.2831855f * static_cast<float>(n) / 8000.0f);
        x[n] *= std::pow(10.0f, -10.0f * cycle / 20.0f);
    }
    add_noise(x, noise_sigma(0.5f, 12.0f), 41);
    dahdit_config_t c = config_at(8000.0f);
    c.tone_freq = 800.0f;
    EXPECT_NE(decoded(c, x), text) << "the fade this test needs";
    c.fading_envelope = 1;
    EXPECT_EQ(decoded(c, x), text);
}

// Once the speed is learned the baseband filters narrow to 1.2 / dit (20 Hz
// at 20 WPM); a reset and a speed rescan put back the configured filter,
// and without the option the filter never changes.
TEST(DecoderOptions, MatchedBandwidthNarrowsToTheSpeedAndResetRestoresIt)
{
    struct Row {
        float bandwidth_hz;
        int32_t matched;
        float expected_hz;
    };
    for (const Row& row : {Row{0.0f, 1, 20.0f}, Row{15.0f, 1, 15.0f}, Row{0.0f, 0, 50.0f}}) {
        dahdit_config_t c = config_at(8000.0f);
        c.tone_freq = 800.0f;
        c.wpm_autolock = 8.0f;
        c.bandwidth_hz = row.bandwidth_hz;
        c.matched_bandwidth = row.matched;
        Decoder d = make(c);
        std::vector<float> x = silence(0.5f, 8000.0f);
        append(x, morse("PARIS PARIS PARIS PARIS", 8000.0f, 20));
        push(d.get(), x);
        // The learned dit is a few per cent off 60 ms: the cut-off lies
        // within 15 % of the row's; a1 falls as the cut-off narrows.
        const float wider_a1 = dahdit_internal::butterworth_lowpass(1.15f * row.expected_hz).a1;
        const float narrower_a1 = dahdit_internal::butterworth_lowpass(row.expected_hz / 1.15f).a1;
        EXPECT_GT(d->lowpass().a1, narrower_a1) << row.bandwidth_hz << " " << row.matched;
        EXPECT_LT(d->lowpass().a1, wider_a1) << row.bandwidth_hz << " " << row.matched;
        const dahdit_internal::BiquadCoefficients configured = dahdit_internal::butterworth_lowpass(row.bandwidth_hz);
        dahdit_reset(d.get());
        EXPECT_EQ(d->lowpass().a1, configured.a1);
        push(d.get(), x);
        dahdit_rescan_wpm(d.get());
        EXPECT_EQ(d->lowpass().a1, configured.a1);
    }
}

// ------------------------------------------------------- block processing

// The block path runs the limiter, mixer and filters over runs of samples;
// everything it reports must be what one sample at a time reports, with the
// tone search acquiring, pausing and retuning, and with a filter narrowed
// to the speed in between. Blocks of any size, too.
TEST(DecoderBlocks, RunsDecodeLikeOneSampleAtATime)
{
    struct Row {
        float tone_freq;
        int32_t matched;
        float signal_hz;
    };
    std::vector<float> x = silence(1.2f, 8000.0f);
    append(x, morse("CQ CQ DE K1ABC K1ABC PARIS PARIS K", 8000.0f, 22, 0.5f, 650.0f));
    append(x, silence(1.0f, 8000.0f));
    add_noise(x, noise_sigma(0.5f, 6.0f), 51);
    for (const Row& row : {Row{0.0f, 0, 650.0f}, Row{0.0f, 1, 650.0f}, Row{650.0f, 1, 650.0f}}) {
        dahdit_config_t c = config_at(8000.0f);
        c.tone_freq = row.tone_freq;
        c.matched_bandwidth = row.matched;
        c.wpm_autolock = 8.0f;
        Decoder one = make(c);
        Capture by_sample;
        by_sample.attach(one.get());
        // The offset is taken out ahead of the resampler, where a push starts.
        dahdit_internal::DcBlocker blocker(8000.0f);
        for (float v : x)
            one->process_sample(blocker.process(v));
        ASSERT_NE(by_sample.text.find("K1ABC"), std::string::npos) << by_sample.text;
        for (int block : {1, 77, 4096, static_cast<int>(x.size())}) {
            Decoder d = make(c);
            Capture by_block;
            by_block.attach(d.get());
            for (size_t start = 0; start < x.size(); start += static_cast<size_t>(block))
                dahdit_push(d.get(), x.data() + start,
                            static_cast<int>(std::min(x.size() - start, static_cast<size_t>(block))));
            SCOPED_TRACE(testing::Message() << "tone " << row.tone_freq << ", matched " << row.matched
                                            << ", blocks of " << block);
            EXPECT_EQ(by_block.text, by_sample.text);
            EXPECT_EQ(by_block.confidences, by_sample.confidences);
            EXPECT_EQ(by_block.mark_ms, by_sample.mark_ms);
            EXPECT_EQ(by_block.space_ms, by_sample.space_ms);
            EXPECT_EQ(by_block.status_calls, by_sample.status_calls);
            EXPECT_EQ(d->lowpass().a1, one->lowpass().a1);
        }
    }
}
