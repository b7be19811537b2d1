// Both sides of a contact: stations taking turns on one frequency, each at
// his own speed, a little off the tone and stronger or weaker than the last,
// with a pause between the overs. Every over must be copied whole.
#include "decoder.h"
#include "decoder_test_signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

using namespace decoder_test;

namespace {

constexpr float TONE_HZ = 700.0f;
constexpr float AMPLITUDE = 0.25f;

struct Over {
    int wpm;
    float offset_hz;  // from the tone the decoder is given
    float level_db;   // from AMPLITUDE
    const char* text;
};

struct Contact {
    const char* name;
    std::vector<Over> overs;
    float pause_s;
    float rate_hz;
    float snr_db;  // over the whole band; above 90 means no noise
};

// Names the row in a failure message instead of dumping its bytes.
void PrintTo(const Contact& contact, std::ostream* os) { *os << contact.name; }

std::vector<float> render(const Contact& contact)
{
    std::vector<float> x;
    for (const Over& over : contact.overs) {
        const float amplitude = AMPLITUDE * std::pow(10.0f, over.level_db / 20.0f);
        append(x, morse(over.text, contact.rate_hz, over.wpm, amplitude, TONE_HZ + over.offset_hz));
        append(x, silence(contact.pause_s, contact.rate_hz));
    }
    // The last word ends with the half second of key-up that flushes it.
    append(x, silence(1.0f, contact.rate_hz));
    if (contact.snr_db < 90.0f)
        add_noise(x, noise_sigma(AMPLITUDE, contact.snr_db), 7);
    return x;
}

std::string sent(const Contact& contact)
{
    std::string all;
    for (const Over& over : contact.overs)
        all += std::string(over.text) + " ";
    return collapse(all);
}

dahdit_config_t listening_on_the_tone(float rate_hz)
{
    dahdit_config_t c = config_at(rate_hz);
    c.tone_freq = TONE_HZ;
    return c;
}

constexpr const char* CALL = "CQ CQ DE W1AW W1AW K";
constexpr const char* ANSWER = "W1AW DE K9XYZ K9XYZ UR 579 579 K";
constexpr const char* REPLY = "K9XYZ DE W1AW TNX UR 599 BK";

}  // namespace

class ContactCopy : public ::testing::TestWithParam<Contact> {};

TEST_P(ContactCopy, EveryOverIsCopiedWhole)
{
    const Contact& contact = GetParam();
    const std::vector<float> x = render(contact);
    dahdit_config_t c = listening_on_the_tone(contact.rate_hz);
    dahdit* d = dahdit_create(&c);
    ASSERT_NE(d, nullptr);
    Capture capture;
    capture.attach(d);
    ASSERT_EQ(dahdit_push(d, x.data(), static_cast<int>(x.size())), 0);
    dahdit_destroy(d);
    // In noise the first letters of a recording may still be spaced apart
    // while the speed is unknown; the letters must all be there.
    if (contact.snr_db < 90.0f)
        EXPECT_EQ(letters(capture.text), letters(sent(contact)));
    else
        EXPECT_EQ(collapse(capture.text), sent(contact));
}

INSTANTIATE_TEST_SUITE_P(
    SpeedsTonesLevelsRates, ContactCopy,
    ::testing::Values(
        Contact{"SlowAfterFast", {{32, 0, 0, CALL}, {16, 0, 0, ANSWER}}, 2.0f, 8000.0f, 99.0f},
        Contact{"FastAfterSlow", {{15, 0, 0, CALL}, {40, 0, 0, ANSWER}}, 2.0f, 8000.0f, 99.0f},
        Contact{"ThreeSenders", {{32, 0, 0, CALL}, {16, 0, 0, ANSWER}, {28, 0, 0, REPLY}}, 2.0f, 8000.0f, 99.0f},
        Contact{"ThreeSendersInNoise", {{32, 0, 0, CALL}, {16, 0, 0, ANSWER}, {28, 0, 0, REPLY}}, 2.0f, 8000.0f,
                12.0f},
        Contact{"ThreeSendersAt48k", {{35, 0, 0, CALL}, {18, 0, 0, ANSWER}, {30, 0, 0, REPLY}}, 1.5f, 48000.0f,
                99.0f},
        Contact{"OffTheTone", {{25, 0, 0, CALL}, {20, 50, 0, ANSWER}, {30, -50, 0, REPLY}}, 2.0f, 8000.0f, 99.0f},
        Contact{"StrongerThenWeaker", {{25, 0, 0, CALL}, {20, 0, 10, ANSWER}, {30, 0, -10, REPLY}}, 2.0f, 8000.0f,
                99.0f},
        Contact{"OffTheToneAndWeakerAt48k", {{30, 0, 0, CALL}, {14, -40, -6, ANSWER}, {30, 30, 4, REPLY}}, 1.5f,
                48000.0f, 99.0f},
        // Short pauses: the answer came within the old sender's pause and
        // lost its first words to his model ...
        Contact{"FastAfterSlowAfterHalfASecond", {{12, 0, 0, CALL}, {30, 0, 0, ANSWER}}, 0.5f, 8000.0f, 99.0f},
        Contact{"SlowAfterFastAfterHalfASecond", {{30, 0, 0, CALL}, {12, 0, 0, ANSWER}}, 0.5f, 8000.0f, 99.0f},
        // ... and a pause a little short of an over's end ran out during the
        // first mark after it, which was cut off (TEST came out as EST).
        Contact{"PauseRunningOutInTheFirstMark", {{20, 0, 0, CALL}, {20, 0, 0, "TEST DE W1AW K"}}, 0.15f, 8000.0f,
                99.0f},
        // One sender turning his keyer between two words: the gap model
        // learned at the old speed read the new letter gaps as element gaps.
        Contact{"KeyerTurnedFaster",
                {{11, 0, 0, "THE BAND IS OPEN TO EUROPE TONIGHT WE HAD A GOOD"},
                 {17, 0, 0, "I AM RUNNING FIVE WATTS TO A WIRE ANTENNA"}},
                0.0f, 8000.0f, 99.0f},
        Contact{"ThreeSendersShortPausesInNoise", {{32, 0, 0, CALL}, {16, 0, 0, ANSWER}, {28, 0, 0, REPLY}}, 0.5f,
                8000.0f, 12.0f},
        // The answer 45 Hz off and 6 dB down in noise: at the tone given
        // the detector's filter takes another 4-5 dB off him.
        Contact{"OffTheToneAndWeakerInNoise", {{25, 0, 0, CALL}, {20, 45, -6, ANSWER}, {28, 0, 0, REPLY}}, 2.0f,
                8000.0f, 6.0f}),
    [](const ::testing::TestParamInfo<Contact>& info) { return std::string(info.param.name); });

// A sender who comes back after the other has sent takes up his own timing
// model again: from his first character on it is the one his last over
// taught, not a new one still to be learned.
TEST(ContactCopy, ReturningSenderIsDecodedWithHisOwnModel)
{
    dahdit_config_t c = listening_on_the_tone(8000.0f);
    dahdit d(c);
    Capture capture;
    capture.attach(&d);
    const auto send = [&d](std::vector<float> x) { d.push(x.data(), static_cast<int>(x.size())); };
    send(morse(CALL, 8000.0f, 35, AMPLITUDE, TONE_HZ));
    const float his_dit_ms = d.classifier().dit_centre();
    send(silence(2.0f, 8000.0f));
    send(render(Contact{"", {{15, 0, 0, ANSWER}}, 2.0f, 8000.0f, 99.0f}));
    send(morse("TNX", 8000.0f, 35, AMPLITUDE, TONE_HZ));
    EXPECT_NEAR(d.classifier().dit_centre(), his_dit_ms, 0.05f * his_dit_ms);
    EXPECT_TRUE(d.classifier().gap_model);
    EXPECT_GE(d.classifier().mark_count(), 20);
    send(silence(1.0f, 8000.0f));
    EXPECT_EQ(collapse(capture.text), std::string(CALL) + " " + ANSWER + " TNX");
}

namespace {

struct Answer {
    const char* name;
    float offset_hz;           // of the answering station from the tone given
    float bandwidth_hz;        // the detector's low-pass, 0 = the default 50 Hz
    float snr_db;              // over the whole band; above 90 means no noise
    float detector_offset_hz;  // where the detector must stand during his over
};

void PrintTo(const Answer& answer, std::ostream* os) { *os << answer.name; }

}  // namespace

class AnswerOffTheTone : public ::testing::TestWithParam<Answer> {};

// The detector moves onto a station answering where its filter would take
// something off him, but the status still reports the tone given: a host
// that tunes the rig by it would otherwise chase the answering station.
// After his over it is back on the tone given, even where noise keys
// bursts in the pause.
TEST_P(AnswerOffTheTone, DetectorStandsOnHimWhileTheStatusKeepsTheTone)
{
    const Answer& answer = GetParam();
    constexpr float PAUSE_S = 1.5f;
    const std::vector<float> x =
        render(Contact{"", {{25, 0, 0, CALL}, {20, answer.offset_hz, 0, ANSWER}}, PAUSE_S, 8000.0f, answer.snr_db});
    // The rendering ends with the pause and a second that flushes the text.
    const int his_end = static_cast<int>(x.size()) - static_cast<int>((PAUSE_S + 1.0f) * 8000.0f);
    dahdit_config_t c = listening_on_the_tone(8000.0f);
    c.bandwidth_hz = answer.bandwidth_hz;
    dahdit d(c);
    d.push(x.data(), his_end);
    EXPECT_NEAR(d.tone_hz(), TONE_HZ + answer.detector_offset_hz, 3.0f);
    EXPECT_EQ(d.status().freq_hz(), TONE_HZ);
    d.push(x.data() + his_end, static_cast<int>(x.size()) - his_end);
    EXPECT_EQ(d.tone_hz(), TONE_HZ);
}

INSTANTIATE_TEST_SUITE_P(
    Offsets, AnswerOffTheTone,
    ::testing::Values(Answer{"FarOff", 45, 0, 99, 45}, Answer{"FarOffBelow", -40, 0, 99, -40},
                      Answer{"FarOffInNoise", -30, 0, -4, -30},
                      // 10 Hz into a 50 Hz filter costs him 0.05 dB: a
                      // move would buy nothing and unsettle the detector.
                      Answer{"NearTheTone", 10, 0, 99, 0},
                      // A 20 Hz filter takes 1 dB off him at 12 Hz.
                      Answer{"NearTheToneInANarrowFilter", 12, 20, 99, 12}),
    [](const ::testing::TestParamInfo<Answer>& info) { return std::string(info.param.name); });

// With the speed lock on, a locked speed holds whoever sends next.
TEST(ContactCopy, SpeedLockHoldsAcrossAPause)
{
    std::vector<float> x = render(Contact{"", {{20, 0, 0, "CQ CQ DE W1AW W1AW PSE K"}}, 2.0f, 8000.0f, 99.0f});
    dahdit_config_t c = listening_on_the_tone(8000.0f);
    c.wpm_autolock = 8.0f;
    dahdit d(c);
    d.push(x.data(), static_cast<int>(x.size()));
    ASSERT_NEAR(d.detected_wpm(), 20.0f, 2.0f);
    const std::vector<float> answer = morse(ANSWER, 8000.0f, 32, AMPLITUDE, TONE_HZ);
    d.push(answer.data(), static_cast<int>(answer.size()));
    EXPECT_NEAR(d.detected_wpm(), 20.0f, 2.0f);
    EXPECT_NEAR(d.classifier().configured_dit_ms, 60.0f, 6.0f);
    EXPECT_FALSE(d.lock_armed());
}

// One sender alone. A fade takes his marks under the noise for as long as
// an over's end: after the trough his marks fit his model, so he goes on
// with it; starting afresh would measure his dit from the few weak,
// shortened marks of the fade and drop those under the start-up screen's
// bar. And after he signs, the band's noise is no text: the screen that
// waits for the next over kept it out for four seconds, then replayed what
// noise had keyed there as a weak answer ("BK E EEEEENEE"), and from then
// on let every noise burst through.
struct LoneSender {
    const char* name;
    int wpm;
    float fade_db;  // depth of the fade, 0 for none
    float fade_period_s;
    float snr_db;
    float tail_s;  // key-up after his last mark
};

void PrintTo(const LoneSender& s, std::ostream* os) { *os << s.name; }

class LoneSenderCopy : public ::testing::TestWithParam<LoneSender> {};

TEST_P(LoneSenderCopy, EveryLetterAndNoMore)
{
    const LoneSender& s = GetParam();
    constexpr float RATE_HZ = 8000.0f;
    constexpr const char* TEXT = "CQ CQ CQ DE OH4BW OH4BW K OH4BW DE OH4BW UR 599 599 BK";
    std::vector<float> x = silence(0.5f, RATE_HZ);
    append(x, morse(TEXT, RATE_HZ, s.wpm, AMPLITUDE, TONE_HZ));
    append(x, silence(s.tail_s, RATE_HZ));
    // The level in dB falls and rises like a sine.
    const float samples_per_cycle = s.fade_period_s * RATE_HZ;
    for (size_t i = 0; i < x.size(); ++i) {
        const float phase = 6.2831853f * static_cast<float>(i) / samples_per_cycle;
        x[i] *= std::pow(10.0f, -0.5f * s.fade_db * (1.0f - std::cos(phase)) / 20.0f);
    }
    add_noise(x, noise_sigma(AMPLITUDE, s.snr_db), 11);
    dahdit_config_t c = listening_on_the_tone(RATE_HZ);
    dahdit d(c);
    Capture capture;
    capture.attach(&d);
    d.push(x.data(), static_cast<int>(x.size()));
    EXPECT_EQ(letters(capture.text), letters(TEXT));
}

INSTANTIATE_TEST_SUITE_P(FadesAndQuietEnds, LoneSenderCopy,
                         ::testing::Values(LoneSender{"FadingAtTenWpm", 10, 15.0f, 12.0f, 10.0f, 1.0f},
                                           LoneSender{"FadingAtTwelveWpm", 12, 15.0f, 10.0f, 10.0f, 1.0f},
                                           LoneSender{"QuietEndAtFifteenWpm", 15, 0.0f, 1.0f, 20.0f, 10.0f},
                                           LoneSender{"QuietEndAtTwentyWpm", 20, 0.0f, 1.0f, 20.0f, 10.0f},
                                           LoneSender{"QuietEndAtThirtyFiveWpm", 35, 0.0f, 1.0f, 20.0f, 10.0f},
                                           LoneSender{"QuietEndAtFortyWpm", 40, 0.0f, 1.0f, 15.0f, 10.0f},
                                           // Weaker: a noise burst or two clear the answer's bar.
                                           LoneSender{"QuietEndInNoiseAtThirtyFiveWpm", 35, 0.0f, 1.0f, 8.0f, 10.0f}),
                         [](const ::testing::TestParamInfo<LoneSender>& info) {
                             return std::string(info.param.name);
                         });

// A clean keyer turned half as slow again: its dits are longer than the
// dit/dah boundary, which clean keying leaves at 1.5 dits. The first word
// at the new speed is misread while the last marks show the turn; after it
// everything was read as runs of K and T.
TEST(ContactCopy, ASlowerKeyerIsFollowedAfterAWord)
{
    const Contact contact{"",
                          {{30, 0, 0, "THE BAND IS OPEN TO EUROPE TONIGHT WE HAD A GOOD"},
                           {20, 0, 0, "I AM RUNNING FIVE WATTS TO A WIRE ANTENNA"}},
                          0.0f,
                          8000.0f,
                          99.0f};
    const std::string text = decoded_text(listening_on_the_tone(8000.0f), render(contact));
    const std::string rest = "RUNNING FIVE WATTS TO A WIRE ANTENNA";
    ASSERT_GE(text.size(), rest.size());
    EXPECT_EQ(text.substr(text.size() - rest.size()), rest) << text;
    EXPECT_EQ(text.substr(0, 49), "THE BAND IS OPEN TO EUROPE TONIGHT WE HAD A GOOD ");
}

// Farnsworth spacing stretches a word gap past ten of the character dits:
// it is no end of an over. Taken for one, every word restarted the model,
// whose word spacing was then never learned (C Q C Q D E D L 1 A B C).
TEST(ContactCopy, FarnsworthWordGapsEndNoOver)
{
    constexpr const char* TEXT = "CQ CQ DE DL1ABC DL1ABC K UR RST 599 NAME HANS QTH BERLIN";
    std::vector<float> x = silence(0.5f, 8000.0f);
    append(x, farnsworth(TEXT, 8000.0f, 19, 15, TONE_HZ));
    append(x, silence(1.0f, 8000.0f));
    const std::string text = decoded_text(listening_on_the_tone(8000.0f), x);
    // The first word is spaced before any word gap is heard.
    ASSERT_GE(text.size(), 5u);
    EXPECT_EQ(text.substr(text.find("CQ DE")), std::string(TEXT).substr(3)) << text;
}
