// The receive functions of the flat interface: argument checks, defaults,
// rate handling, sample conversion and callback slots.
#include "dahdit.h"
#include "decoder.h"
#include "decoder_test_signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

using namespace decoder_test;

// Pins the memory layout as well as the values. The fields take 4 bytes each without padding, so
// wpm_autolock, the eighteenth, sits at byte 68 and the whole record is 84 bytes. Inserting or
// reordering a field fails here even when its default is right.
TEST(RxApiDefaults, HoldTheDocumentedValues)
{
    const dahdit_config_t c = dahdit_default_config();
    EXPECT_EQ(c.sample_rate, 44100.0f);
    EXPECT_EQ(c.tone_freq, 0.0f);
    EXPECT_EQ(c.tone_freq_min, 300.0f);
    EXPECT_EQ(c.tone_freq_max, 1200.0f);
    EXPECT_EQ(c.wpm_hint, 0.0f);
    EXPECT_EQ(c.wpm_max, 60.0f);
    EXPECT_EQ(c.squelch, 0.0f);
    EXPECT_EQ(c.thresh_high, 0.0f);
    EXPECT_EQ(c.thresh_low, 0.0f);
    EXPECT_EQ(c.attack_ms, 0.0f);
    EXPECT_EQ(c.decay_ms, 0.0f);
    EXPECT_EQ(c.bandwidth_hz, 0.0f);
    EXPECT_EQ(c.afc, 1);
    EXPECT_EQ(c.canceller_ms, 0.0f);
    EXPECT_EQ(c.smooth_ms, 0.0f);
    EXPECT_EQ(c.min_space_ms, 0.0f);
    EXPECT_EQ(c.holdoff_ms, 0.0f);
    EXPECT_EQ(c.wpm_autolock, 0.0f);
    // The options for hard signals follow the eighteen fields, off.
    EXPECT_EQ(c.fading_envelope, 0);
    EXPECT_EQ(c.matched_bandwidth, 0);
    EXPECT_EQ(offsetof(dahdit_config_t, wpm_autolock), 17 * 4u);
    EXPECT_EQ(offsetof(dahdit_config_t, fading_envelope), 18 * 4u);
    EXPECT_EQ(offsetof(dahdit_config_t, matched_bandwidth), 19 * 4u);
    EXPECT_EQ(c.soft_decoding, 0);
    EXPECT_EQ(offsetof(dahdit_config_t, soft_decoding), 20 * 4u);
    EXPECT_EQ(sizeof(dahdit_config_t), 21 * 4u);
}

TEST(RxApiCreate, RejectsMissingOrUnusableConfigurations)
{
    EXPECT_EQ(dahdit_create(nullptr), nullptr);
    // 0.5 Hz is the row that a plain check for positive and finite rates would let through.
    for (float rate_hz : {0.0f, -8000.0f, 0.5f, std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::infinity()}) {
        dahdit_config_t c = config_at(rate_hz);
        EXPECT_EQ(dahdit_create(&c), nullptr) << rate_hz;
    }
    dahdit_config_t huge_smoother = config_at(8000.0f);
    // 1e9 ms at 8000 Hz is 8e9 samples, more than a 32-bit count holds. The failure has to come
    // back as a null handle, not as an exception.
    huge_smoother.smooth_ms = 1e9f;
    EXPECT_EQ(dahdit_create(&huge_smoother), nullptr) << "a smoother that cannot be allocated";

    dahdit_config_t c = config_at(8000.0f);
    dahdit* d = dahdit_create(&c);
    // Changed after creation and before the status is read: a decoder still reading the caller's
    // record would report 1000 Hz instead of 800.
    c.tone_freq = 1000.0f;  // the record was copied
    ASSERT_NE(d, nullptr);
    float freq = 0.0f;
    dahdit_get_status(d, &freq, nullptr, nullptr);
    EXPECT_EQ(freq, 800.0f);
    dahdit_destroy(d);
}

// Extreme but positive settings give sample counts far beyond 32 bits; they
// saturate instead of wrapping, and decoding neither crashes nor hangs.
TEST(RxApiCreate, ExtremeSettingsDecodeWithoutOverflow)
{
    struct Row {
        float wpm_hint, wpm_max, smooth_ms, holdoff_ms, min_space_ms, wpm_autolock;
    };
    std::vector<float> x = morse("PARIS PARIS", 8000.0f, 20);
    add_noise(x, noise_sigma(0.5f, 10.0f), 4);
    // A dit lasts 1.2 / WPM seconds, so 1e-9 WPM means 1.2e9 s, or 9.6e12 samples at 8000 Hz, and
    // a holdoff of 1e30 ms exceeds even 64 bits. The last row goes the other way: at 1e9 WPM a dit
    // is far shorter than one sample.
    for (const Row& row : {Row{1e-9f, 60.0f, -1.0f, 0.0f, 5.0f, 0.0f}, Row{1e-9f, 60.0f, 0.0f, 0.0f, 0.0f, 0.0f},
                           Row{0.0f, 1e-9f, 0.0f, 1e30f, 0.0f, 0.0f}, Row{0.0f, 1e-9f, 0.0f, 0.0f, 0.0f, 8.0f},
                           Row{1e9f, 1e9f, 0.0f, 0.0f, 0.0f, 0.0f}}) {
        dahdit_config_t c = config_at(8000.0f);
        c.wpm_hint = row.wpm_hint;
        c.wpm_max = row.wpm_max;
        c.smooth_ms = row.smooth_ms;
        c.holdoff_ms = row.holdoff_ms;
        c.min_space_ms = row.min_space_ms;
        c.wpm_autolock = row.wpm_autolock;
        dahdit* d = dahdit_create(&c);
        ASSERT_NE(d, nullptr) << row.wpm_hint << " " << row.wpm_max;
        Capture capture;
        capture.attach(d);
        EXPECT_EQ(dahdit_push(d, x.data(), static_cast<int>(x.size())), 0);
        // The same signal goes in again after a rescan, so the extreme settings must also hold up
        // once the speed search has been asked to start over, not just on a new decoder.
        dahdit_rescan_wpm(d);
        EXPECT_EQ(dahdit_push(d, x.data(), static_cast<int>(x.size())), 0);
        if (row.wpm_max < 1.0f) {
            // A top speed near zero makes every real dit too short to believe;
            // a wrapped count would have let them all through.
            EXPECT_TRUE(capture.mark_ms.empty()) << row.wpm_autolock;
        }
        dahdit_destroy(d);
    }
}

TEST(RxApiNullHandle, EveryCallIsIgnored)
{
    const float samples[4] = {};
    const int16_t pcm[4] = {};
    EXPECT_EQ(dahdit_push(nullptr, samples, 4), -1);
    EXPECT_EQ(dahdit_push_i16(nullptr, pcm, 4), -1);
    EXPECT_EQ(dahdit_detected_wpm(nullptr), 0.0f);
    // Nonzero start values, so that a call writing zeros for a null handle would be noticed.
    float freq = 5.0f, wpm = 5.0f, snr = 5.0f;
    dahdit_get_status(nullptr, &freq, &wpm, &snr);
    EXPECT_EQ(freq, 5.0f);
    EXPECT_EQ(wpm, 5.0f);
    EXPECT_EQ(snr, 5.0f);
    // The calls from here on return nothing; the test only requires that they come back without
    // crashing.
    dahdit_destroy(nullptr);
    dahdit_reset(nullptr);
    dahdit_set_char_cb(nullptr, Capture::on_char, nullptr);
    dahdit_set_element_cb(nullptr, Capture::on_element, nullptr);
    dahdit_set_status_cb(nullptr, Capture::on_status, nullptr);
    dahdit_set_preview_cb(nullptr, Capture::on_preview, nullptr);
    dahdit_set_freq(nullptr, 700.0f);
    dahdit_rescan_wpm(nullptr);
    dahdit_set_squelch(nullptr, 0.5f);
}

TEST(RxApiPush, RejectsEmptyOrMissingBlocks)
{
    dahdit_config_t c = config_at(8000.0f);
    dahdit* d = dahdit_create(&c);
    ASSERT_NE(d, nullptr);
    const float samples[10] = {};
    const int16_t pcm[10] = {};
    struct Row {
        bool null_samples;
        int count;
        int expected;
    };
    // The last row is the control: the same handle accepts ten valid samples, so the -1 results
    // come from the arguments. Both sample formats must agree on each row.
    for (const Row& row : {Row{false, 0, -1}, Row{false, -3, -1}, Row{true, 10, -1}, Row{false, 10, 0}}) {
        EXPECT_EQ(dahdit_push(d, row.null_samples ? nullptr : samples, row.count), row.expected) << row.count;
        EXPECT_EQ(dahdit_push_i16(d, row.null_samples ? nullptr : pcm, row.count), row.expected) << row.count;
    }
    float* absent = nullptr;
    dahdit_get_status(d, absent, absent, absent);  // NULL outputs are skipped
    dahdit_destroy(d);
}

// Internal samples are counted through the status callback, one per 8000.
int status_calls_after(float rate_hz, int input_samples)
{
    dahdit_config_t c = config_at(rate_hz);
    dahdit* d = dahdit_create(&c);
    Capture capture;
    capture.attach(d);
    // Silence is enough, because the status callback counts samples whether or not there is a
    // signal.
    std::vector<float> x(static_cast<size_t>(input_samples), 0.0f);
    dahdit_push(d, x.data(), input_samples);
    dahdit_destroy(d);
    return capture.status_calls;
}

// Half a percent of 8000 Hz is 40 Hz. 8020 Hz lies inside, and the one call proves the bypass,
// since resampling would leave about 7980 samples and no call. 8050 Hz lies outside: 8100 inputs
// give about 8049 internal samples, which leaves room for the filter's delay.
TEST(RxApiPush, RatesWithinHalfAPercentOf8000HzAreNotResampled)
{
    EXPECT_EQ(status_calls_after(8020.0f, 8000), 1) << "8000 inputs are 8000 internal samples";
    EXPECT_EQ(status_calls_after(8050.0f, 8000), 0) << "8000 inputs are only 7950 internal samples";
    // The 8000th follows once the anti-alias filter has its last taps.
    EXPECT_EQ(status_calls_after(8050.0f, 8100), 1);
}

TEST(RxApiPush, SingleSampleBlocksDecodeLikeOneBlock)
{
    // 48000 Hz is exactly 6 inputs per internal sample, while 11025 Hz comes to 441 inputs for 320
    // outputs. With blocks of one sample, the resampler's position and filter history must carry
    // over from push to push.
    for (float rate_hz : {48000.0f, 11025.0f}) {
        std::vector<float> x = morse("CQ DE K1ABC K1ABC K", rate_hz, 20);
        add_noise(x, noise_sigma(0.5f, 3.0f), 17);
        dahdit_config_t c = config_at(rate_hz);
        dahdit* whole = dahdit_create(&c);
        dahdit* single = dahdit_create(&c);
        Capture a, b;
        a.attach(whole);
        b.attach(single);
        ASSERT_EQ(dahdit_push(whole, x.data(), static_cast<int>(x.size())), 0);
        for (float& s : x)
            ASSERT_EQ(dahdit_push(single, &s, 1), 0);
        // Without this, two decoders that both copied nothing would pass the comparison below.
        EXPECT_FALSE(a.text.empty());
        EXPECT_TRUE(a == b) << rate_hz;
        // Exact equality is intended: block size may not change even the rounding of the internal
        // level.
        EXPECT_EQ(whole->level(), single->level());
        dahdit_destroy(whole);
        dahdit_destroy(single);
    }
}

TEST(RxApiPushI16, DeliversSamplesScaledBy2ToTheMinus15)
{
    // A loud tone that touches both ends of the 16-bit range, longer than
    // one conversion chunk.
    std::vector<int16_t> pcm(20000);
    std::vector<float> expected(pcm.size());
    for (size_t i = 0; i < pcm.size(); ++i) {
        const float v = 32768.0f * std::sin(6.2831855f * 800.0f * static_cast<float>(i) / 8000.0f + 0.3f);
        // Rounding can give 32768, which int16_t cannot hold, so the clamp has to come before the
        // cast.
        pcm[i] = static_cast<int16_t>(std::max(-32768.0f, std::min(32767.0f, std::round(v))));
        // Taken from the rounded integer, not from v. Dividing by a power of two is exact in
        // float, which is what allows the exact comparisons at the end.
        expected[i] = static_cast<float>(pcm[i]) / 32768.0f;
    }
    // 800 Hz at 8000 Hz repeats the same ten phases, and the largest falls a few steps short of
    // full scale. The two extremes are therefore written in by hand: -32768 becomes exactly -1,
    // and 32767 stays just below 1.
    pcm[5] = -32768;
    expected[5] = -1.0f;
    pcm[6] = 32767;
    expected[6] = 32767.0f / 32768.0f;

    dahdit_config_t c = config_at(8000.0f);
    dahdit* from_pcm = dahdit_create(&c);
    dahdit* from_float = dahdit_create(&c);
    ASSERT_EQ(dahdit_push_i16(from_pcm, pcm.data(), static_cast<int>(pcm.size())), 0);
    ASSERT_EQ(dahdit_push(from_float, expected.data(), static_cast<int>(expected.size())), 0);
    // Level, envelope and noise floor depend on the samples that came before, so a chunk that was
    // dropped, repeated or scaled differently would show here without any text being decoded.
    EXPECT_EQ(from_pcm->level(), from_float->level());
    EXPECT_EQ(from_pcm->trackers().envelope, from_float->trackers().envelope);
    EXPECT_EQ(from_pcm->trackers().noise_floor, from_float->trackers().noise_floor);
    dahdit_destroy(from_pcm);
    dahdit_destroy(from_float);
}

TEST(RxApiCallbacks, CanBeReplacedAndClearedBetweenPushes)
{
    dahdit_config_t c = config_at(8000.0f);
    dahdit* d = dahdit_create(&c);
    // The decoder is handed the addresses of these captures, so they have to stay alive for as
    // long as they are registered.
    Capture first, second;
    dahdit_set_char_cb(d, Capture::on_char, &first);
    std::vector<float> x = morse("PARIS PARIS PARIS", 8000.0f, 20);
    // At 20 WPM a dit is 60 ms and a word gap 420 ms; 0.6 s of silence is longer, so the last
    // letter is reported before the push returns.
    append(x, silence(0.6f, 8000.0f));
    dahdit_push(d, x.data(), static_cast<int>(x.size()));
    EXPECT_EQ(collapse(first.text), "PARIS PARIS PARIS");

    // Function and user pointer are replaced together on a running decoder, with no reset in
    // between.
    dahdit_set_char_cb(d, Capture::on_char, &second);
    std::vector<float> y = morse("TEST", 8000.0f, 20);
    append(y, silence(0.6f, 8000.0f));
    dahdit_push(d, y.data(), static_cast<int>(y.size()));
    EXPECT_EQ(collapse(second.text), "TEST");

    // The user pointer stays set on purpose: the null function alone must silence the slot. If it
    // did not, a second "TEST" would be added to the text.
    dahdit_set_char_cb(d, nullptr, &second);
    dahdit_push(d, y.data(), static_cast<int>(y.size()));
    EXPECT_EQ(collapse(second.text), "TEST") << "an empty slot receives nothing";
    // Checked last, so it covers both later pushes: after the replacement nothing more may reach
    // the first capture.
    EXPECT_EQ(collapse(first.text), "PARIS PARIS PARIS");
    dahdit_destroy(d);
}

namespace {

// One decoding set-up of the input tests: rate, decision path and tone.
struct InputPath {
    float rate_hz;
    int32_t soft;
    float tone_hz;  // 0: searched
};

// The text a fresh decoder on that path makes of x, followed by the second
// of silence dahrx ends a file with.
std::string decoded(const InputPath& path, std::vector<float> x)
{
    dahdit_config_t c = config_at(path.rate_hz);
    c.soft_decoding = path.soft;
    c.tone_freq = path.tone_hz;
    append(x, silence(1.0f, path.rate_hz));
    return decoded_text(c, x);
}

}  // namespace

// A converter's DC offset is no keyed tone: alone it decodes as nothing, on
// the key-down path and with soft decisions, at the decoder's rate and a
// sound card's; under a call it costs none of the call.
TEST(RxApiInput, ConstantOffsetIsNoSignal)
{
    for (const InputPath& path : {InputPath{8000.0f, 0, 0.0f}, InputPath{8000.0f, 0, 700.0f},
                                  InputPath{44100.0f, 0, 0.0f}, InputPath{8000.0f, 1, 0.0f},
                                  InputPath{44100.0f, 1, 700.0f}}) {
        SCOPED_TRACE(testing::Message() << path.rate_hz << " Hz, soft " << path.soft << ", tone " << path.tone_hz);
        for (const char* text : {"", "CQ TEST DE K1ABC"}) {
            std::vector<float> x = morse(text, path.rate_hz, 20, 0.3f, 700.0f);
            x.resize(std::max(x.size(), static_cast<size_t>(6.0f * path.rate_hz)), 0.0f);
            for (float& v : x)
                v += 0.5f;
            EXPECT_EQ(decoded(path, x), text);
        }
    }
}

// Any scale: a clean signal at -90 dBFS (a float recording, or a receiver
// turned far down) is sound, not the digital silence a stream may open
// with, whether the tone is searched or set, with or without soft decisions.
TEST(RxApiInput, QuietSignalIsDecoded)
{
    constexpr float MINUS_90_DBFS = 3.1623e-5f;
    constexpr const char* TEXT = "CQ DE K1ABC K1ABC K";
    for (const InputPath& path : {InputPath{8000.0f, 0, 0.0f}, InputPath{8000.0f, 1, 0.0f},
                                  InputPath{8000.0f, 0, 700.0f}, InputPath{48000.0f, 0, 0.0f},
                                  InputPath{48000.0f, 1, 0.0f}}) {
        SCOPED_TRACE(testing::Message() << path.rate_hz << " Hz, soft " << path.soft << ", tone " << path.tone_hz);
        std::vector<float> x = silence(0.5f, path.rate_hz);
        append(x, morse(TEXT, path.rate_hz, 20, MINUS_90_DBFS, 700.0f));
        EXPECT_EQ(decoded(path, x), TEXT);
    }
}
