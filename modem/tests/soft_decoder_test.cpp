// Soft decisions through the public interface: the same text as the key
// decisions where both copy, copy where they cannot, and the streaming
// guarantees (block size, reset, release at a pause).
#include "decoder_test_signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

using namespace decoder_test;

namespace {

// Noise deviation for snr_db measured in 2500 Hz, the usual figure on the air.
float noise_sigma_2500(float amplitude, float snr_db, float rate_hz)
{
    return noise_sigma(amplitude, snr_db) * std::sqrt(0.5f * rate_hz / 2500.0f);
}

// The keyed text between a short lead-in and a tail of key-up, no noise.
std::vector<float> keyed(const char* text, float rate_hz, int wpm, float tone_hz)
{
    std::vector<float> x = silence(0.7f, rate_hz);
    append(x, morse(text, rate_hz, wpm, 0.5f, tone_hz));
    append(x, silence(1.5f, rate_hz));
    return x;
}

std::vector<float> recording(const char* text, float rate_hz, int wpm, float tone_hz, float snr_db, uint32_t seed)
{
    std::vector<float> x = keyed(text, rate_hz, wpm, tone_hz);
    if (std::isfinite(snr_db))
        add_noise(x, noise_sigma_2500(0.5f, snr_db, rate_hz), seed);
    return x;
}

dahdit_config_t tuned(float rate_hz, float tone_hz, bool soft)
{
    dahdit_config_t c = config_at(rate_hz);
    c.tone_freq = tone_hz;
    c.soft_decoding = soft ? 1 : 0;
    return c;
}

Capture decode(const dahdit_config_t& c, const std::vector<float>& x, int block)
{
    Capture capture;
    dahdit* d = dahdit_create(&c);
    capture.attach(d);
    for (size_t at = 0; at < x.size(); at += static_cast<size_t>(block)) {
        const int n = static_cast<int>(std::min(x.size() - at, static_cast<size_t>(block)));
        dahdit_push(d, x.data() + at, n);
    }
    dahdit_destroy(d);
    return capture;
}

std::string decode_text(const dahdit_config_t& c, const std::vector<float>& x)
{
    return collapse(decode(c, x, 4096).text);
}

std::string last_chars(const std::string& s, size_t count)
{
    return s.substr(s.size() - std::min(count, s.size()));
}

int edits(const std::string& a, const std::string& b)
{
    std::vector<int> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        row[j] = static_cast<int>(j);
    for (size_t i = 1; i <= a.size(); ++i) {
        int diagonal = row[0];
        row[0] = static_cast<int>(i);
        for (size_t j = 1; j <= b.size(); ++j) {
            const int up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1] ? 1 : 0)});
            diagonal = up;
        }
    }
    return row[b.size()];
}

const char* const TEXT = "CQ CQ DE DL1ABC DL1ABC PSE K";

// Fading: the level cycles in decibels every `period_s` (five seconds: slow
// fading as on a long path; one second: polar flutter), `depth_db` deep at
// the bottom.
void fade(std::vector<float>& x, float rate_hz, float depth_db, float phase_rad, float period_s = 5.0f)
{
    for (size_t n = 0; n < x.size(); ++n) {
        const float t = static_cast<float>(n) / rate_hz;
        const float cycle = 0.5f - 0.5f * std::cos(2.0f * 3.14159265f * t / period_s + phase_rad);
        x[n] *= std::pow(10.0f, -depth_db * cycle / 20.0f);
    }
}

}  // namespace

struct CleanCase {
    int wpm;
    float tone_hz;
    float rate_hz;
};

class SoftMatchesHard : public ::testing::TestWithParam<CleanCase> {};

TEST_P(SoftMatchesHard, OnAStrongSignal)
{
    const CleanCase k = GetParam();
    const std::vector<float> x = recording(TEXT, k.rate_hz, k.wpm, k.tone_hz, 20.0f, 7);
    const std::string hard = decode_text(tuned(k.rate_hz, k.tone_hz, false), x);
    const std::string soft = decode_text(tuned(k.rate_hz, k.tone_hz, true), x);
    EXPECT_EQ(hard, TEXT);
    EXPECT_EQ(soft, hard);
}

INSTANTIATE_TEST_SUITE_P(SpeedsTonesRates, SoftMatchesHard,
                         ::testing::Values(CleanCase{8, 600.0f, 8000.0f}, CleanCase{20, 800.0f, 8000.0f},
                                           CleanCase{25, 1000.0f, 44100.0f}, CleanCase{35, 700.0f, 48000.0f},
                                           CleanCase{30, 550.0f, 11025.0f}));

TEST(SoftDecoding, CopiesAWeakSignalTheKeyDecisionsLose)
{
    const char* text = "TNX FER CALL UR RST 599 599 ES 73 GL";
    const std::vector<float> x = recording(text, 8000.0f, 20, 700.0f, -8.0f, 21);
    const std::string hard = decode_text(tuned(8000.0f, 700.0f, false), x);
    const std::string soft = decode_text(tuned(8000.0f, 700.0f, true), x);
    EXPECT_GT(edits(hard, text), 10) << hard;
    EXPECT_LE(edits(soft, text), 1) << soft;
}

TEST(SoftDecoding, FollowsATuningErrorOfTenHertz)
{
    const std::vector<float> x = recording(TEXT, 8000.0f, 20, 710.0f, 0.0f, 5);
    EXPECT_EQ(decode_text(tuned(8000.0f, 700.0f, true), x), TEXT);
}

TEST(SoftDecoding, AnyBlockSizeGivesTheSameReports)
{
    const std::vector<float> x = recording(TEXT, 8000.0f, 20, 800.0f, -3.0f, 9);
    const dahdit_config_t c = tuned(8000.0f, 800.0f, true);
    const Capture whole = decode(c, x, static_cast<int>(x.size()));
    EXPECT_EQ(collapse(whole.text), TEXT);
    for (int block : {1, 512}) {
        const Capture pieces = decode(c, x, block);
        EXPECT_TRUE(pieces == whole) << "block " << block << ": " << pieces.text;
    }
}

TEST(SoftDecoding, AResetInTheMiddleBehavesLikeAFreshDecoder)
{
    const dahdit_config_t c = tuned(8000.0f, 800.0f, true);
    const std::vector<float> first = recording("PARIS PARIS", 8000.0f, 30, 800.0f, 0.0f, 3);
    const std::vector<float> second = recording(TEXT, 8000.0f, 15, 800.0f, 0.0f, 4);
    // Cut the first recording in the middle of a word, with text pending.
    const int cut = static_cast<int>(first.size() / 2);

    Capture fresh = decode(c, second, 4096);
    Capture after_reset;
    dahdit* d = dahdit_create(&c);
    dahdit_push(d, first.data(), cut);
    dahdit_reset(d);
    after_reset.attach(d);
    dahdit_push(d, second.data(), static_cast<int>(second.size()));
    dahdit_destroy(d);
    fresh.status_calls = after_reset.status_calls;
    EXPECT_TRUE(after_reset == fresh) << after_reset.text << " / " << fresh.text;
}

TEST(SoftDecoding, HalfASecondOfKeyUpReleasesEverything)
{
    // At 20 WPM the text lags by 20 dits, about a second; the pause after
    // the last letter must bring it all out without any more signal.
    std::vector<float> x = silence(0.5f, 8000.0f);
    append(x, morse("TEST DE K9XY", 8000.0f, 20));
    const size_t keyed = x.size();
    append(x, silence(0.6f, 8000.0f));
    add_noise(x, noise_sigma_2500(0.5f, 10.0f, 8000.0f), 12);

    const dahdit_config_t c = tuned(8000.0f, 800.0f, true);
    Capture capture;
    dahdit* d = dahdit_create(&c);
    capture.attach(d);
    dahdit_push(d, x.data(), static_cast<int>(keyed));
    const std::string during = collapse(capture.text);
    dahdit_push(d, x.data() + keyed, static_cast<int>(x.size() - keyed));
    EXPECT_EQ(collapse(capture.text), "TEST DE K9XY");
    EXPECT_NE(during, "TEST DE K9XY") << "nothing was held back";
    dahdit_destroy(d);
}

// At 12 WPM a word gap (700 ms) is longer than the search's pause. The word
// it ends is given out only with its space, and the space waited for the
// next word's first letter, holding the word more than a second back.
TEST(SoftDecoding, ASlowSendersWordComesOutWithinTheLagOfItsGap)
{
    const int wpm = 12;
    const float dit_s = 1.2f / static_cast<float>(wpm);
    std::vector<float> x = silence(0.7f, 8000.0f);
    append(x, morse("CQ CQ DE", 8000.0f, wpm, 0.5f, 700.0f));  // ends with its word gap
    const size_t gap_end = x.size();
    append(x, morse("K1ABC K", 8000.0f, wpm, 0.5f, 700.0f));
    add_noise(x, noise_sigma_2500(0.5f, 10.0f, 8000.0f), 5);

    const dahdit_config_t c = tuned(8000.0f, 700.0f, true);
    Capture capture;
    dahdit* d = dahdit_create(&c);
    capture.attach(d);
    // The lag and a frame or two; the next letter (K) and its gap take 12 dits more.
    const size_t due = gap_end + static_cast<size_t>((20.0f + 4.0f) * dit_s * 8000.0f);
    dahdit_push(d, x.data(), static_cast<int>(due));
    EXPECT_EQ(capture.text, "CQ CQ DE ");
    dahdit_destroy(d);
}

TEST(SoftDecoding, APauseLeadingForAMomentLosesNoText)
{
    // At -9 dB the search leads with a pause for a moment inside this
    // transmission, before a weak mark scores. Releasing there restarted
    // the search and held the rest for its speed, and the recording ended
    // before the hold did: the last words were never decoded.
    const char* text = "CQ TEST 9A4J 9A4J PA7PM 599 3 TU";
    const std::vector<float> x = recording(text, 8000.0f, 20, 700.0f, -9.0f, 7);
    const std::string soft = decode_text(tuned(8000.0f, 700.0f, true), x);
    EXPECT_LE(edits(soft, text), 2) << soft;
}

struct WeakStart {
    const char* text;
    uint32_t seed;
};

class SoftWeakStart : public ::testing::TestWithParam<WeakStart> {};

// At -9 dB the first letters were decoded again with what the first pass
// had learned from textbook spreads and start-up levels: a dit added in a
// letter gap, a dah split (CQ TE4, R F FB, L R FB). The held start is now
// learned once more before its text is given out.
TEST_P(SoftWeakStart, CopiesTheFirstWords)
{
    const WeakStart k = GetParam();
    const std::vector<float> x = recording(k.text, 8000.0f, 20, 700.0f, -9.0f, k.seed);
    const std::string soft = decode_text(tuned(8000.0f, 700.0f, true), x);
    const std::string text(k.text);
    const size_t second_word_end = text.find(' ', text.find(' ') + 1);
    EXPECT_EQ(soft.substr(0, second_word_end), text.substr(0, second_word_end)) << soft;
    EXPECT_LE(edits(soft, text), 1) << soft;
}

INSTANTIATE_TEST_SUITE_P(FixedSeeds, SoftWeakStart,
                         ::testing::Values(WeakStart{"CQ TEST 9A4J 9A4J PA7PM 599 3 TU", 18},
                                           WeakStart{"R R FB OM RIG HR FT991 ANT WIRE", 2},
                                           WeakStart{"R R FB OM RIG HR FT991 ANT WIRE", 8}));

struct FadingCase {
    const char* text;
    float phase_rad;
    uint32_t seed;
};

class SoftFading : public ::testing::TestWithParam<FadingCase> {};

// In these fades the front end's first speed estimates were half the dit
// and less, and the search took them: the whole text came out at twice
// the speed (dits as T, dahs as M) or letter by letter.
TEST_P(SoftFading, KeepsTheSpeedThroughTwentyDecibelFades)
{
    const FadingCase k = GetParam();
    std::vector<float> x = keyed(k.text, 8000.0f, 20, 700.0f);
    fade(x, 8000.0f, 20.0f, k.phase_rad);
    add_noise(x, noise_sigma_2500(0.5f, 10.0f, 8000.0f), k.seed);
    const std::string soft = decode_text(tuned(8000.0f, 700.0f, true), x);
    EXPECT_LE(edits(soft, k.text), 2) << soft;
}

INSTANTIATE_TEST_SUITE_P(Phases, SoftFading,
                         ::testing::Values(FadingCase{"R R FB OM RIG HR FT991 ANT WIRE", 0.7853982f, 101},
                                           FadingCase{"CQ CQ DE DL1ABC DL1ABC PSE K", 0.7853982f, 101}));

// Fading 20 dB deep once a second moves the level within a dah and between
// two marks faster than the track of decoded marks can follow: dahs fading
// into a trough split into a dah and a dit, and the dits in a trough were
// lost, about half the text in all.
TEST(SoftDecoding, CopiesThroughFadesOfTwentyDecibelsOnceASecond)
{
    const char* text = "TNX FER CALL UR RST 599 599 ES 73 GL OM PSE QSL VIA BURO HW CPY";
    std::vector<float> x = keyed(text, 8000.0f, 20, 700.0f);
    fade(x, 8000.0f, 20.0f, 0.0f, 1.0f);
    add_noise(x, noise_sigma_2500(0.5f, 10.0f, 8000.0f), 33);
    const std::string soft = decode_text(tuned(8000.0f, 700.0f, true), x);
    EXPECT_LE(edits(soft, text), 8) << soft;
}

// At 5 WPM a weak signal's hold of 4 s ran out before enough marks were
// decoded to know how strong the signal was, and the first letters were
// decoded at the starting 20 WPM: "R R" as "TOT R", "TNX" as "M MT X".
TEST(SoftDecoding, CopiesTheFirstLettersAtFiveWordsAMinute)
{
    for (const char* text : {"R R FB OM", "TNX FER CALL"}) {
        const std::vector<float> x = recording(text, 8000.0f, 5, 700.0f, 3.0f, 2);
        EXPECT_EQ(decode_text(tuned(8000.0f, 700.0f, true), x), text);
    }
}

// Farnsworth spacing: characters at 25 WPM, the gaps stretched to 20 WPM
// (letter gaps of 5 character dits, word gaps of 11.6). Read at the
// character speed every letter gap was a word gap, the text letter by
// letter; once most gaps read so, the letter gap learns from them.
TEST(SoftDecoding, ReadsFarnsworthSpacingAsWords)
{
    const char* text = "CONDITIONS ARE POOR WITH DEEP QSB";
    const float rate = 8000.0f;
    std::vector<float> x = silence(0.7f, rate);
    append(x, farnsworth(text, rate, 25, 20, 700.0f));
    append(x, silence(30.0f * 1.2f / 25.0f, rate));
    add_noise(x, noise_sigma_2500(0.5f, 17.0f, rate), 3);
    const std::string soft = decode_text(tuned(rate, 700.0f, true), x);
    const std::string words = "ARE POOR WITH DEEP QSB";
    EXPECT_EQ(last_chars(soft, words.size()), words) << soft;
}

// 10 WPM at -4 dB: the start is decoded at the starting 20 WPM, and the
// decoded speed then moved the search faster still, where frames are
// short and their signal-to-noise never reached the figure that trusts
// the front end's right speed: the whole text came out as T and M. The
// figure now scales with the frame, and the text recovers.
TEST(SoftDecoding, LeavesASpeedFarTooFastForTheFrontEnds)
{
    const char* text = "R R FB OM RIG HR TS590 ANT LOOP";
    const std::string tail = "RIG HR TS590 ANT LOOP";
    for (uint32_t seed : {21u, 22u}) {
        const std::vector<float> x = recording(text, 8000.0f, 10, 700.0f, -4.0f, seed);
        const std::string soft = decode_text(tuned(8000.0f, 700.0f, true), x);
        EXPECT_EQ(last_chars(soft, tail.size()), tail) << soft;
    }
}

namespace {

// One over of a contact: its sender's speed, his tone off the one tuned
// and his level against the first sender's.
struct Over {
    const char* text;
    int wpm;
    float offset_hz;
    float level_db;
};

constexpr float CONTACT_TONE_HZ = 700.0f;

// The overs in turn, pause_s of key-up after each, noise over all. A
// dithered pause holds the one-bit noise of a pause made as 16-bit audio
// (as sox makes it) between overs of digital silence.
std::vector<float> contact(const std::vector<Over>& overs, float rate_hz, float snr_db, uint32_t seed,
                           float pause_s = 2.0f, bool dithered_pauses = false)
{
    std::vector<float> x = silence(0.7f, rate_hz);
    std::mt19937 dither(seed);
    std::uniform_real_distribution<float> lsb(-1.0f / 32768.0f, 1.0f / 32768.0f);
    for (const Over& over : overs) {
        const float amplitude = 0.5f * std::pow(10.0f, over.level_db / 20.0f);
        append(x, morse(over.text, rate_hz, over.wpm, amplitude, CONTACT_TONE_HZ + over.offset_hz));
        std::vector<float> pause = silence(pause_s, rate_hz);
        if (dithered_pauses)
            for (float& v : pause)
                v = lsb(dither);
        append(x, pause);
    }
    if (std::isfinite(snr_db))
        add_noise(x, noise_sigma_2500(0.5f, snr_db, rate_hz), seed);
    return x;
}

std::string contact_text(const std::vector<Over>& overs)
{
    std::string text;
    for (const Over& over : overs)
        text += std::string(text.empty() ? "" : " ") + over.text;
    return text;
}

struct ContactCase {
    const char* name;
    std::vector<Over> overs;
    float rate_hz;
    float snr_db;
    float pause_s = 2.0f;
    bool dithered_pauses = false;
};

const std::vector<Over> FAST_AFTER_SLOW = {{"CQ CQ DE W1AW W1AW K", 12, 0.0f, 0.0f},
                                          {"W1AW DE K9XYZ K9XYZ UR 579 K", 30, 0.0f, 0.0f}};

const std::vector<Over> TWO_SIDES = {{"CQ CQ DE W1AW W1AW K", 32, 0.0f, 0.0f},
                                     {"W1AW DE K9XYZ K9XYZ UR 579 579 K", 16, 0.0f, 0.0f},
                                     {"K9XYZ DE W1AW TNX UR 599 BK", 28, 0.0f, 0.0f}};

}  // namespace

class SoftContact : public ::testing::TestWithParam<ContactCase> {};

// Every over of a contact is copied whole, whoever sends it and at what
// speed, tone and level; the first characters of each included.
TEST_P(SoftContact, CopiesEveryOver)
{
    const ContactCase& k = GetParam();
    const std::vector<float> x = contact(k.overs, k.rate_hz, k.snr_db, 5, k.pause_s, k.dithered_pauses);
    EXPECT_EQ(decode_text(tuned(k.rate_hz, CONTACT_TONE_HZ, true), x), contact_text(k.overs));
}

INSTANTIATE_TEST_SUITE_P(
    Senders, SoftContact,
    ::testing::Values(
        ContactCase{"SlowAfterFast", TWO_SIDES, 8000.0f, INFINITY},
        ContactCase{"SlowAfterFastInNoise", TWO_SIDES, 8000.0f, 6.0f},
        ContactCase{"SlowAfterFastAt48k", TWO_SIDES, 48000.0f, 6.0f},
        ContactCase{"FastAfterSlow",
                    {{"CQ CQ DE G4ABC G4ABC K", 14, 0.0f, 0.0f}, {"G4ABC DE OK1RR OK1RR K", 38, 0.0f, 0.0f}},
                    8000.0f, 10.0f},
        ContactCase{"ThreeSenders",
                    {{"CQ TEST DE N0CALL", 35, 0.0f, 0.0f},
                     {"N0CALL DE VE3ZZ 599 14", 18, 0.0f, 0.0f},
                     {"VE3ZZ DE DL2ABC 599 07", 30, 0.0f, 0.0f}},
                    8000.0f, 10.0f},
        ContactCase{"ToneOffsets",
                    {{"CQ CQ DE F5LMN K", 25, 0.0f, 0.0f},
                     {"F5LMN DE EA3TU UR 589 K", 20, 40.0f, 0.0f},
                     {"EA3TU DE F5LMN R TU", 25, 0.0f, 0.0f}},
                    8000.0f, 10.0f},
        ContactCase{"LevelSteps",
                    {{"CQ CQ DE JA1QRP K", 22, 0.0f, 0.0f},
                     {"JA1QRP DE N5LMN UR 579 K", 30, -30.0f, -8.0f},
                     {"N5LMN DE JA1QRP GM 599 K", 22, 0.0f, 0.0f},
                     {"JA1QRP DE G4FOO 559 K", 17, 20.0f, 8.0f}},
                    8000.0f, 10.0f},
        // A weak answer 45 Hz off, whose marks the noise splits so the
        // probes time it only loosely: read at the last sender's speed it
        // came out as runs of H, S and 5.
        ContactCase{"WeakFarOffAnswer",
                    {{"CQ CQ DE F2BEL F2BEL K", 10, 0.0f, 0.0f},
                     {"F2BEL DE W1K PLEASE QSL VIA THE BUREAU MY KEY", 27, -45.0f, -6.5f},
                     {"R TU", 10, 0.0f, 0.0f}},
                    8000.0f, 8.0f},
        // Noiseless overs, dithered pauses: the dither keyed the probes
        // in the pause, and those blips timed with the answer's first
        // marks read it at the caller's speed (runs of S, H and 5), or
        // lost its first letter.
        ContactCase{"FastAfterSlowAfterHalfASecond", FAST_AFTER_SLOW, 8000.0f, INFINITY, 0.5f, true},
        ContactCase{"FastAfterSlowAfterOneAndAHalfSeconds", FAST_AFTER_SLOW, 8000.0f, INFINITY, 1.5f, true},
        // Back after another sender: read at his own speed from his first letter.
        ContactCase{"ReturningSender",
                    {{"CQ CQ DE W1AW K", 30, 0.0f, 0.0f}, {"W1AW DE K9XYZ K", 14, 0.0f, 0.0f}, {"TU EE", 30, 0.0f, 0.0f}},
                    8000.0f, 10.0f}),
    [](const ::testing::TestParamInfo<ContactCase>& info) { return std::string(info.param.name); });

struct LockCase {
    float wpm_autolock;
    float wpm_after;  // the speed the decoder reports once the second sender is done
};

class SoftSpeedLock : public ::testing::TestWithParam<LockCase> {};

// A locked speed holds across a pause; without the lock the second
// sender's speed is taken.
TEST_P(SoftSpeedLock, HoldsAcrossAPauseOnlyWhenOn)
{
    const LockCase k = GetParam();
    dahdit_config_t c = tuned(8000.0f, CONTACT_TONE_HZ, true);
    c.wpm_autolock = k.wpm_autolock;
    const std::vector<float> x = contact({{"CQ CQ CQ DE W1AW W1AW W1AW PSE K", 20, 0.0f, 0.0f},
                                          {"W1AW DE K9XYZ K9XYZ UR 599 599 K", 30, 0.0f, 0.0f}},
                                         8000.0f, 15.0f, 9);
    dahdit* d = dahdit_create(&c);
    ASSERT_NE(d, nullptr);
    dahdit_push(d, x.data(), static_cast<int>(x.size()));
    float freq = 0.0f;
    float wpm = 0.0f;
    float snr = 0.0f;
    dahdit_get_status(d, &freq, &wpm, &snr);
    dahdit_destroy(d);
    EXPECT_NEAR(wpm, k.wpm_after, 2.0f);
}

INSTANTIATE_TEST_SUITE_P(OnAndOff, SoftSpeedLock, ::testing::Values(LockCase{8.0f, 20.0f}, LockCase{0.0f, 30.0f}));

// Five seconds between two calls. The soft path gave no key-up longer than
// the part of the pause its search had seen, so a host started no new line,
// and it spaced the last word at once, so the text ended with a blank and
// dahrx ended it with no line feed. Both paths now report the whole pause
// as the space before the next mark, and give the same text.
TEST(SoftDecoding, ReportsALongPauseAsTheKeyDecisionsDo)
{
    std::vector<float> x = keyed("CQ DE K1ABC K", 8000.0f, 20, 700.0f);
    append(x, silence(5.0f, 8000.0f));
    append(x, keyed("K1ABC DE W1AW K", 8000.0f, 20, 700.0f));
    const Capture hard = decode(tuned(8000.0f, 700.0f, false), x, 4096);
    const Capture soft = decode(tuned(8000.0f, 700.0f, true), x, 4096);
    EXPECT_EQ(hard.text, "CQ DE K1ABC K K1ABC DE W1AW K");
    EXPECT_EQ(soft.text, hard.text);
    for (const Capture* c : {&hard, &soft}) {
        const auto pauses = std::count_if(c->space_ms.begin(), c->space_ms.end(), [](float ms) { return ms >= 3000.0f; });
        ASSERT_EQ(pauses, 1) << (c == &soft ? "soft" : "hard");
        const float longest = *std::max_element(c->space_ms.begin(), c->space_ms.end());
        // The tail and lead-in of key-up around the pause, and the word gap
        // the encoder ends with.
        EXPECT_NEAR(longest, 1500.0f + 5000.0f + 700.0f + 7.0f * 60.0f, 60.0f) << (c == &soft ? "soft" : "hard");
    }
}
