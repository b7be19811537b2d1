/*
 * Exercises the signal generator stage by stage: text is keyed into a timeline of key-down and
 * key-up events, the timeline becomes an envelope, the envelope shapes a tone, and noise and WAV
 * layout come last. Results are measured by separate means, namely summed areas, a spectrum, zero
 * crossings and raw file bytes, so an error in the generator's own arithmetic cannot hide itself.
 * Random sources are seeded with fixed numbers, so the statistical tolerances meet the same draws
 * on each run. Later cases work on whole plans, checking traffic text, recordings, the corpus and
 * the contacts for ranges and repeatability.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>

#include "contacts.h"
#include "corpus.h"
#include "keying.h"
#include "recording.h"
#include "synth.h"
#include "traffic.h"
#include "wav_writer.h"

using namespace quality;

namespace {

// Gaps are left out, so under Farnsworth spacing the sum depends on the character speed alone.
double sum_marks_s(const Timeline& timeline) {
    double total_s = 0.0;
    for (const KeyEvent& event : timeline)
        if (event.key_down) total_s += event.duration_s;
    return total_s;
}

// Area of every key-down stretch of the envelope, in samples. With edges
// centred on the element boundaries it equals the element's length exactly.
std::vector<double> element_areas(const std::vector<float>& envelope) {
    std::vector<double> areas;
    double area = 0.0;
    for (float level : envelope) {
        if (level > 0.0f) {
            // Summing levels rather than counting samples is what makes the length exact: the part
            // of an edge outside the element makes up for what is missing inside it.
            area += static_cast<double>(level);
        } else if (area > 0.0) {
            // The first zero sample closes a stretch, and the area test keeps the zeros after it
            // from adding empty entries. Two marks are told apart only if the envelope really
            // reaches 0 between them.
            areas.push_back(area);
            area = 0.0;
        }
    }
    // A mark that runs up to the last sample has no zero after it to close it.
    if (area > 0.0) areas.push_back(area);
    return areas;
}

// In-place forward radix-2 transform without scaling. The length must be a power of two, and
// callers divide by it themselves.
void fft(std::vector<std::complex<double>>& x) {
    const size_t n = x.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        // Keeps j as the bit-reversed i by adding one from the top bit downwards: for n = 8, j
        // runs 0, 4, 2, 6, 1, 5, 3, 7.
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        // Each pair is met twice, once from either side; swapping only when i is the smaller keeps
        // the second visit from undoing the first.
        if (i < j) std::swap(x[i], x[j]);
    }
    // Each pass joins neighbouring transforms of len / 2 points into one of len points, so the
    // passes must run from short to long.
    for (size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> step = std::polar(1.0, -2.0 * M_PI / static_cast<double>(len));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> w = 1.0;
            for (size_t k = 0; k < len / 2; ++k, w *= step) {
                // Both inputs are copied before either slot is written, because the results go
                // back to the same two places.
                const std::complex<double> a = x[i + k];
                const std::complex<double> b = x[i + k + len / 2] * w;
                x[i + k] = a + b;
                x[i + k + len / 2] = a - b;
            }
        }
    }
}

// Power of a real signal between two frequencies, from its spectrum, so the
// check does not rely on how the generator scales its noise.
double band_power(const std::vector<float>& signal, double rate_hz, double from_hz, double to_hz) {
    std::vector<std::complex<double>> x(signal.begin(), signal.end());
    fft(x);
    const double n = static_cast<double>(x.size());
    double power = 0.0;
    // Bin 0 (the mean) and bin n / 2 are skipped. Each bin in between has a mirror image in the
    // upper half, which the factor 2 accounts for.
    for (size_t k = 1; k < x.size() / 2; ++k) {
        const double freq_hz = static_cast<double>(k) * rate_hz / n;
        // Dividing by n * n gives mean-square power: a sine of amplitude A centred on a bin has
        // magnitude A * n / 2 there, which comes out as A * A / 2. The upper limit is exclusive,
        // so adjoining bands never share a bin.
        if (freq_hz >= from_hz && freq_hz < to_hz) power += 2.0 * std::norm(x[k]) / (n * n);
    }
    return power;
}

// Fields other than amplitude and pitch keep their TonePlan defaults; callers add drift or fading
// afterwards.
TonePlan tone_at(double amplitude, double tone_hz) {
    TonePlan tone;
    tone.amplitude = amplitude;
    tone.tone_hz = tone_hz;
    return tone;
}

// Covers from up to but not including to; the range must not be empty, since its length is the
// divisor.
double mean_square(const std::vector<float>& x, size_t from, size_t to) {
    double sum = 0.0;
    for (size_t n = from; n < to; ++n) sum += static_cast<double>(x[n]) * static_cast<double>(x[n]);
    return sum / static_cast<double>(to - from);
}

}  // namespace

// The parameter is the speed in words per minute.
class SpeedTiming : public ::testing::TestWithParam<double> {};

// PARIS is 50 dot units, word gap included: one word per 60 / wpm seconds.
TEST_P(SpeedTiming, ParisTakesOneWordAndElementsAreWholeDots) {
    const double wpm = GetParam();
    // 60 seconds over 50 dots gives 1.2 / wpm: at 20 wpm a dot lasts 0.06 s and the whole word 3
    // s.
    const double dit_s = 1.2 / wpm;
    Rng rng(1);
    const Timeline timeline = key_text("PARIS", {wpm}, rng);
    EXPECT_NEAR(timeline_duration_s(timeline), 60.0 / wpm, 1e-9);
    for (const KeyEvent& event : timeline) {
        const double units = event.duration_s / dit_s;
        // Must hold before the comparisons below mean anything, as they look at the rounded value
        // only.
        EXPECT_NEAR(units, std::round(units), 1e-9);
        if (event.key_down) {
            EXPECT_TRUE(std::round(units) == 1 || std::round(units) == 3);
        } else {
            // One dot inside a character, three between characters, seven after a word.
            EXPECT_TRUE(std::round(units) == 1 || std::round(units) == 3 || std::round(units) == 7);
        }
    }
    // The keyed text ends in a full word gap, even with no word following; without it PARIS would
    // be 43 dots, not 50.
    EXPECT_FALSE(timeline.back().key_down);
    EXPECT_NEAR(timeline.back().duration_s, 7 * dit_s, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Speeds, SpeedTiming, ::testing::Values(5.0, 13.0, 20.0, 60.0));

TEST(KeyText, BlankRunsAreOneWordGapAndUnknownCharactersAreRefused) {
    Rng rng(1);
    const Timeline one = key_text("E E", {20.0}, rng);
    // Also covers lower case and blanks at both ends: neither may add an event or change a
    // duration.
    const Timeline many = key_text("  e   e  ", {20.0}, rng);
    ASSERT_EQ(one.size(), many.size());
    for (size_t i = 0; i < one.size(); ++i) EXPECT_DOUBLE_EQ(one[i].duration_s, many[i].duration_s);
    EXPECT_THROW(key_text("CQ #1", {20.0}, rng), std::invalid_argument);
}

// Stretched marks take their time from the following space: every key-down
// still starts where plain keying puts it.
TEST(KeyText, StretchedMarksKeepTheKeyDownStarts) {
    Rng rng(1);
    const double dit_s = 1.2 / 20.0;
    const Timeline plain = key_text("PARIS", {20.0}, rng);
    KeyingStyle stretched_style{20.0};
    stretched_style.mark_stretch = 0.4;
    const Timeline stretched = key_text("PARIS", stretched_style, rng);
    ASSERT_EQ(plain.size(), stretched.size());
    EXPECT_NEAR(timeline_duration_s(stretched), timeline_duration_s(plain), 1e-9);
    for (size_t i = 0; i < plain.size(); ++i) {
        // At 20 wpm the shift is 24 ms, so a 60 ms dot grows to 84 ms and the 60 ms gap after it
        // shrinks to 36 ms. PARIS has 14 marks and 14 gaps, final word gap included, so the total
        // does not move.
        const double change = plain[i].key_down ? 0.4 * dit_s : -0.4 * dit_s;
        EXPECT_NEAR(stretched[i].duration_s, plain[i].duration_s + change, 1e-9) << i;
    }
}

// A sender speeding up keys each character faster than the one before, from
// the start speed to the end speed.
TEST(KeyText, RampedSpeedMovesFromFirstToLastCharacter) {
    KeyingStyle style{20.0};
    style.end_wpm = 30.0;
    Rng rng(1);
    std::vector<double> marks_s;
    // E is a single dot, so each mark shows the speed of its own character.
    for (const KeyEvent& event : key_text("EEEEE", style, rng))
        if (event.key_down) marks_s.push_back(event.duration_s);
    ASSERT_EQ(marks_s.size(), 5u);
    EXPECT_NEAR(marks_s.front(), 1.2 / 20.0, 1e-12);
    // The speed is what moves evenly, not the dot length: the third of five characters is at 25
    // wpm, or 48 ms, while halfway between 60 and 40 ms would be 50 ms.
    EXPECT_NEAR(marks_s[2], 1.2 / 25.0, 1e-12);
    EXPECT_NEAR(marks_s.back(), 1.2 / 30.0, 1e-12);
}

// wpm is the overall speed and char_wpm the faster speed of the elements; the gaps take up the
// difference.
struct FarnsworthCase {
    double wpm;
    double char_wpm;
};

class Farnsworth : public ::testing::TestWithParam<FarnsworthCase> {};

// Elements go at the character speed, gaps stretch so the overall speed
// still gives one PARIS per 60 / wpm seconds; gaps keep the 3 : 7 ratio.
TEST_P(Farnsworth, ElementsAtCharacterSpeedWordAtOverallSpeed) {
    const FarnsworthCase c = GetParam();
    KeyingStyle style{c.wpm};
    style.char_wpm = c.char_wpm;
    Rng rng(1);
    const Timeline timeline = key_text("PARIS", style, rng);
    // For 5 wpm overall and 18 in the characters, the word lasts 12 s. Its characters take 31 dots
    // of 1.2 / 18 s, about 2.07 s, which leaves about 9.93 s for 19 units of gap, so a letter gap
    // is about 1.57 s instead of 0.2 s.
    EXPECT_NEAR(timeline_duration_s(timeline), 60.0 / c.wpm, 1e-9);
    EXPECT_NEAR(sum_marks_s(timeline), 22 * 1.2 / c.char_wpm, 1e-9);  // P A R I S: 22 units of key-down
    // P gives four marks and three inner gaps, events 0 to 6, so event 7 is the first gap between
    // letters.
    const double letter_gap_s = timeline[7].duration_s;  // after P's four elements
    EXPECT_GT(letter_gap_s, 3 * 1.2 / c.char_wpm);
    EXPECT_NEAR(timeline.back().duration_s / letter_gap_s, 7.0 / 3.0, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Speeds, Farnsworth,
                         ::testing::Values(FarnsworthCase{5, 18}, FarnsworthCase{10, 18}, FarnsworthCase{20, 30}));

TEST(KeyText, HandKeyingHasTheAskedDahRatioAndSpread) {
    KeyingStyle style{20.0};
    style.dah_ratio = 2.6;
    style.element_jitter = 0.1;
    Rng rng(7);
    // T and E only, so every mark is a lone dah or dit.
    std::string text;
    // Starts with E, so even-numbered marks are dots and odd-numbered ones dahs; the sorting below
    // relies on this order, not on the measured length.
    for (int i = 0; i < 2000; ++i) text += i % 2 ? "T " : "E ";
    const Timeline timeline = key_text(text, style, rng);
    double dit_sum = 0, dit_sq = 0, dah_sum = 0;
    int dits = 0, dahs = 0;
    for (const KeyEvent& event : timeline) {
        if (!event.key_down) continue;
        if ((dits + dahs) % 2 == 0) {  // the text alternates E and T
            dit_sum += event.duration_s;
            dit_sq += event.duration_s * event.duration_s;
            ++dits;
        } else {
            dah_sum += event.duration_s;
            ++dahs;
        }
    }
    ASSERT_EQ(dits, 1000);
    ASSERT_EQ(dahs, 1000);
    const double dit_mean = dit_sum / dits;
    // With 10 % jitter the mean of 1000 dots strays by about 0.3 %, so 2 % leaves ample room.
    EXPECT_NEAR(dit_mean, 0.060, 0.060 * 0.02);
    EXPECT_NEAR((dah_sum / dahs) / dit_mean, 2.6, 0.05);
    // Standard deviation relative to the mean, from the mean of the squares less the square of the
    // mean.
    const double spread = std::sqrt(dit_sq / dits - dit_mean * dit_mean) / dit_mean;
    EXPECT_NEAR(spread, 0.1, 0.015);
}

TEST(Envelope, ElementLengthsAreExactAtTheSampleRate) {
    Rng rng(1);
    Timeline timeline;
    // Puts the first key-down at sample 800, leaving room to look at the edge from both sides.
    append_silence(timeline, 0.1);
    append_timeline(timeline, key_text("PARIS", {20.0}, rng));
    const auto count = static_cast<size_t>(timeline_duration_s(timeline) * 8000.0);
    const std::vector<float> envelope = render_envelope(timeline, 8000.0, 5.0, count);
    const std::vector<double> areas = element_areas(envelope);
    ASSERT_EQ(areas.size(), 14u);  // .--. .- .-. .. ...
    // At 20 wpm and 8000 Hz a dot is 0.06 * 8000 = 480 samples and a dah 1440.
    for (double area : areas) EXPECT_TRUE(std::abs(area - 480) < 1e-3 || std::abs(area - 1440) < 1e-3) << area;
    // The edge is a raised cosine centred on the key-down time (800 samples in).
    EXPECT_NEAR(envelope[800], 0.5f, 1e-6f);
    // The 5 ms edge is 40 samples long, from 780 to 820. Points equally far from its centre add up
    // to 1; sample 779 lies just before it and must be exactly 0, while sample 820 ends it at
    // exactly 1.
    EXPECT_NEAR(envelope[800 - 10] + envelope[800 + 10], 1.0f, 1e-6f);
    EXPECT_EQ(envelope[800 - 21], 0.0f);
    EXPECT_EQ(envelope[800 + 20], 1.0f);
    for (float level : envelope) EXPECT_LE(level, 1.0f);
}

// Rate and ratio vary together, so a noise level that forgot to allow for the sample rate would
// show up.
struct SnrCase {
    double rate_hz;
    double snr_db;
};

class SnrDefinition : public ::testing::TestWithParam<SnrCase> {};

// Key-down tone power over the noise power found in a 2500 Hz band.
TEST_P(SnrDefinition, ToneOverNoiseIn2500HzIsTheAskedSnr) {
    const SnrCase c = GetParam();
    // A power of two, as fft() requires.
    const size_t count = 1 << 17;
    const Timeline key_down = {{true, static_cast<double>(count) / c.rate_hz}};
    std::vector<float> tone(count, 0.0f);
    add_keyed_tone(tone, render_envelope(key_down, c.rate_hz, 5.0, count), tone_at(0.3, 700.0), c.rate_hz);
    // The middle half only, clear of the keying edges at both ends.
    const double tone_power = mean_square(tone, count / 4, count * 3 / 4);

    std::vector<float> noise(count, 0.0f);
    Rng rng(99);
    add_white_noise(noise, noise_sigma_for_snr(0.3, c.snr_db, c.rate_hz), rng);
    // Exactly 2500 Hz wide and still below 4000 Hz, half the lowest rate used. The noise is white,
    // so where the band lies does not matter.
    const double noise_power = band_power(noise, c.rate_hz, 1000.0, 3500.0);

    EXPECT_NEAR(tone_power, 0.3 * 0.3 / 2, 1e-4);
    // The noise estimate itself scatters: at 48000 Hz the band holds about 6800 bins, which gives
    // about 0.05 dB, so the tolerance cannot be made much tighter without a longer signal.
    EXPECT_NEAR(10.0 * std::log10(tone_power / noise_power), c.snr_db, 0.15);
}

INSTANTIATE_TEST_SUITE_P(Rates, SnrDefinition,
                         ::testing::Values(SnrCase{8000, 0}, SnrCase{8000, -15}, SnrCase{48000, 10},
                                           SnrCase{22050, 20}));

namespace {

// Frequency from zero crossings over a stretch of a steady tone.
double measured_freq_hz(const std::vector<float>& x, size_t from, size_t to, double rate_hz) {
    // Counts upward crossings only, one per cycle, so n crossings span n - 1 whole cycles. At
    // least two are needed, and the input must be free of noise, which would add false ones. The
    // span is known to about a sample: over 1200 samples at 700 Hz that is roughly 0.6 Hz.
    size_t first = 0, last = 0, crossings = 0;
    for (size_t n = from + 1; n < to; ++n) {
        if (x[n - 1] < 0.0f && x[n] >= 0.0f) {
            if (crossings == 0) first = n;
            last = n;
            ++crossings;
        }
    }
    return static_cast<double>(crossings - 1) * rate_hz / static_cast<double>(last - first);
}

}  // namespace

TEST(Channel, DriftIsCentredOnTheFileAndFadingReachesItsDepth) {
    const double rate_hz = 8000.0;
    const size_t count = 20 * 8000;
    const Timeline key_down = {{true, 20.0}};
    const std::vector<float> envelope = render_envelope(key_down, rate_hz, 5.0, count);

    std::vector<float> drifting(count, 0.0f);
    TonePlan drift = tone_at(1.0, 700.0);
    drift.drift_hz_per_s = 1.0;
    add_keyed_tone(drifting, envelope, drift, rate_hz);
    // At 1 Hz per second over 20 s the tone runs from 690 to 710 Hz and passes 700 Hz at the
    // middle; the average over the first second is therefore 690.5 Hz.
    EXPECT_NEAR(measured_freq_hz(drifting, 0, 8000, rate_hz), 690.5, 0.5);           // first second
    EXPECT_NEAR(measured_freq_hz(drifting, count - 8000, count, rate_hz), 709.5, 0.5);  // last second

    std::vector<float> fading(count, 0.0f);
    TonePlan fade = tone_at(1.0, 700.0);
    // 15 dB deep with a 10 s cycle, so the deepest point falls 5 s in, at sample 40000.
    fade.fading = {15.0, 10.0, 0.0};
    add_keyed_tone(fading, envelope, fade, rate_hz);
    // Begins at sample 200 to stay clear of the key-down edge, yet ends early enough that the fade
    // has hardly begun.
    const double full = mean_square(fading, 200, 1000);                   // cycle start: no fade
    const double deepest = mean_square(fading, 40000 - 400, 40000 + 400);  // half a cycle in
    EXPECT_NEAR(10.0 * std::log10(full / deepest), 15.0, 0.1);
}

TEST(Recording, SameSeedSameSamplesOtherSeedOtherNoiseSameText) {
    RecordingPlan plan;
    plan.overs = {{"CQ DE DL1ABC K", {25.0}}};
    plan.snr_db = 0.0;
    // Interferer, fading and noise are all switched on, so the exact comparison of the samples
    // covers them together.
    plan.has_interferer = true;
    plan.interferer.offset_hz = 150.0;
    plan.interferer.keying.wpm = 22.0;
    plan.tone.fading.depth_db = 6.0;
    const Recording a = render_recording(plan);
    const Recording b = render_recording(plan);
    EXPECT_EQ(a.first, b.first);
    plan.seed = 2;
    const Recording c = render_recording(plan);
    EXPECT_NE(a.first, c.first);
    // The seed must not affect the length, which follows from the text and its timing.
    EXPECT_EQ(a.first.size(), c.first.size());
    EXPECT_EQ(reference_text(plan), "CQ DE DL1ABC K");
}

// The tag and bit count are written out here rather than derived from the encoding, so the header
// is compared with independent values. The step serves as the tolerance; 0 demands an exact match.
struct WavCase {
    WavFormat format;
    uint16_t tag;
    uint16_t bits;
    double step;  // one quantisation step
};

class WavLayout : public ::testing::TestWithParam<WavCase> {};

namespace {

// Reads up to four bytes, lowest first, whatever the byte order of the host. The cast comes before
// the shift so that a high top byte does not run into the sign bit of an int.
uint32_t le(const std::vector<uint8_t>& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(b[at + i]) << (8 * i);
    return v;
}

double decode_sample(const std::vector<uint8_t>& b, size_t at, uint16_t tag, uint16_t bits) {
    const uint32_t raw = le(b, at, bits / 8);
    if (tag == 3) {
        float f;
        // Copies the bit pattern; a plain conversion would turn the integer's value into a float
        // instead.
        std::memcpy(&f, &raw, 4);
        return f;
    }
    // 8-bit samples are unsigned with silence at 128, unlike the wider formats.
    if (bits == 8) return (static_cast<double>(raw) - 128.0) / 128.0;
    // The narrowing cast brings back the sign: 0xC000 becomes -16384 and so -0.5.
    if (bits == 16) return static_cast<int16_t>(raw) / 32768.0;
    return static_cast<int32_t>(raw) / 2147483648.0;
}

}  // namespace

// The header fields sit where a canonical reader looks for them and the
// samples come back to within one step, first channel first.
TEST_P(WavLayout, HeaderAndSamplesReadBack) {
    const WavCase c = GetParam();
    // Both ends of the range are included. Full scale +1.0 has no exact 16-bit code: the highest,
    // 32767, decodes one step below it, just within the tolerance.
    const std::vector<float> first = {0.0f, 0.5f, -0.25f, 1.0f, -1.0f};
    const std::vector<float> second = {0.1f, -0.1f, 0.2f, -0.2f, 0.3f};
    const std::string path = ::testing::TempDir() + "/layout.wav";
    write_wav(path, c.format, first, c.format.channels == 2 ? second : std::vector<float>{});
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Removed before the first assertion, so a failure that ends the test early does not leave the
    // file behind.
    std::remove(path.c_str());

    // Bytes per frame, one sample for each channel: 2 * 16 / 8 = 4 for 16-bit stereo.
    const unsigned block = c.format.channels * c.bits / 8;
    // Fatal on mismatch, because the reads below index the bytes without checking the length.
    ASSERT_EQ(b.size(), 44 + first.size() * block);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    // The RIFF size leaves out its own eight bytes of tag and length.
    EXPECT_EQ(le(b, 4, 4), b.size() - 8);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(le(b, 16, 4), 16u);
    EXPECT_EQ(le(b, 20, 2), c.tag);
    EXPECT_EQ(le(b, 22, 2), c.format.channels);
    EXPECT_EQ(le(b, 24, 4), c.format.sample_rate_hz);
    EXPECT_EQ(le(b, 28, 4), c.format.sample_rate_hz * block);
    EXPECT_EQ(le(b, 32, 2), block);
    EXPECT_EQ(le(b, 34, 2), c.bits);
    EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
    EXPECT_EQ(le(b, 40, 4), first.size() * block);
    for (size_t n = 0; n < first.size(); ++n) {
        EXPECT_NEAR(decode_sample(b, 44 + n * block, c.tag, c.bits), first[n], c.step) << n;
        if (c.format.channels == 2) {
            // Channels are interleaved, so the second one's sample follows the first one's within
            // the same frame.
            EXPECT_NEAR(decode_sample(b, 44 + n * block + c.bits / 8, c.tag, c.bits), second[n], c.step) << n;
        }
    }
}

// The 32-bit integer tolerance of 1e-9 is about two steps of that format, and float must come back
// unchanged.
INSTANTIATE_TEST_SUITE_P(
    Layouts, WavLayout,
    ::testing::Values(WavCase{{8000, 1, SampleEncoding::U8}, 1, 8, 1.0 / 128},
                      WavCase{{8000, 1, SampleEncoding::S16}, 1, 16, 1.0 / 32768},
                      WavCase{{44100, 2, SampleEncoding::S16}, 1, 16, 1.0 / 32768},
                      WavCase{{8000, 1, SampleEncoding::S32}, 1, 32, 1e-9},
                      WavCase{{48000, 2, SampleEncoding::F32}, 3, 32, 0.0}));

TEST(WavWriter, UnwritablePathIsAnErrorAndLeavesNoFile) {
    EXPECT_THROW(write_wav("/nonexistent-dir/x.wav", {}, {0.0f}), std::runtime_error);
    // Stereo with an empty second channel breaks the equal-length rule. That is a caller's mistake
    // and has its own exception type, apart from the runtime_error for a failed write.
    EXPECT_THROW(write_wav(::testing::TempDir() + "/x.wav", {8000, 2, SampleEncoding::S16}, {0.0f}, {}),
                 std::invalid_argument);
}

namespace {

// Prefix (one or two letters, digit-letter or letter-digit), call-area
// digit, one to three suffix letters, maybe "/P".
bool has_callsign_shape(std::string call) {
    // Taken by value, as the portable ending is cut off before the shape is examined.
    if (call.size() > 2 && call.compare(call.size() - 2, 2, "/P") == 0) call.resize(call.size() - 2);
    auto letter = [](char c) { return c >= 'A' && c <= 'Z'; };
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    // Works from the end, since the prefix may itself hold a digit: in 9A3AA the scan stops after
    // the 3, leaving AA as the suffix, 3 as the area and 9A as the prefix.
    size_t suffix = call.size();
    while (suffix > 0 && letter(call[suffix - 1])) --suffix;
    const size_t suffix_len = call.size() - suffix;
    // The check for suffix < 2 stands before the digit check, so call[suffix - 1] is never read in
    // front of the string, and it also ensures at least one prefix character.
    if (suffix_len < 1 || suffix_len > 3 || suffix < 2 || !digit(call[suffix - 1])) return false;
    const std::string prefix = call.substr(0, suffix - 1);
    if (prefix.size() == 1) return letter(prefix[0]);
    // Letters and digits in either order, but not two digits.
    return prefix.size() == 2 && (letter(prefix[0]) || letter(prefix[1])) &&
           (letter(prefix[0]) || digit(prefix[0])) && (letter(prefix[1]) || digit(prefix[1]));
}

}  // namespace

TEST(Traffic, TextsAreSendableLongEnoughAndCallsignsHaveRealShapes) {
    TrafficGenerator traffic(Rng(5));
    for (int i = 0; i < 200; ++i) {
        const std::string call = traffic.callsign();
        EXPECT_TRUE(has_callsign_shape(call)) << call;
    }
    Rng rng(1);
    for (int i = 0; i < 200; ++i) {
        const std::string text = traffic.text(30);
        EXPECT_GE(text.size(), 30u);
        EXPECT_EQ(text.find("  "), std::string::npos);
        // Keying throws on a character it has no code for, so this shows that the traffic uses
        // sendable characters only.
        EXPECT_NO_THROW(key_text(text, {20.0}, rng)) << text;
    }
    TrafficGenerator again(Rng(5));
    EXPECT_EQ(TrafficGenerator(Rng(5)).text(40), again.text(40));
}

// Two stations of a contact: each over at its own tone and level, the pause
// between them as planned.
TEST(Recording, ContactOversKeepTheirOwnToneLevelAndPause) {
    RecordingPlan plan;
    Over first{"TTT", {20.0}};
    first.level_db = 6.0;
    Over second{"TTT", {20.0}};
    second.tone_offset_hz = 40.0;
    second.gap_before_s = 0.7;
    plan.overs = {first, second};
    plan.tone.tone_hz = 700.0;
    // Without noise the zero crossings belong to the tone alone.
    plan.add_noise = false;
    Rng rng(1);
    // Includes the word gap that ends the over, so the planned 0.7 s pause comes on top of it: 22
    // dots, or 1.32 s, and then the pause.
    const double over_s = timeline_duration_s(key_text("TTT", {20.0}, rng));
    EXPECT_NEAR(timeline_duration_s(wanted_timeline(plan)), plan.lead_in_s + 2 * over_s + 0.7 + plan.tail_s, 1e-9);

    const Recording recording = render_recording(plan);
    const double rate_hz = 8000.0;
    // Inside the first dah of each over.
    const auto first_dah = static_cast<size_t>(plan.lead_in_s * rate_hz) + 100;
    // 100 samples in is past the keying edge, and a 20 wpm dah is 1440 samples long, so the 1200
    // measured ones end before the key goes up.
    const auto second_dah = static_cast<size_t>((plan.lead_in_s + over_s + 0.7) * rate_hz) + 100;
    EXPECT_NEAR(measured_freq_hz(recording.first, first_dah, first_dah + 1200, rate_hz), 700.0, 1.0);
    EXPECT_NEAR(measured_freq_hz(recording.first, second_dah, second_dah + 1200, rate_hz), 740.0, 1.0);
    const double step_db = 10.0 * std::log10(mean_square(recording.first, first_dah, first_dah + 1200) /
                                             mean_square(recording.first, second_dah, second_dah + 1200));
    EXPECT_NEAR(step_db, 6.0, 0.1);
}

// The corpus lead-in is noise only: the first key-down comes that late in
// every file, and 0 starts every file keyed.
TEST(Corpus, LeadInDelaysEveryFilesFirstElement) {
    for (double lead_in_s : {0.0, 10.0}) {
        CorpusOptions options;
        options.smoke = true;
        options.lead_in_s = lead_in_s;
        for (const CorpusItem& item : plan_corpus(options)) {
            const Timeline timeline = wanted_timeline(item.plan);
            ASSERT_FALSE(timeline.empty());
            // A timeline that opens with a key-up event is silent for that event's length; one
            // that opens keyed has no lead-in at all.
            const double first_mark_s = timeline.front().key_down ? 0.0 : timeline.front().duration_s;
            EXPECT_NEAR(first_mark_s, lead_in_s, 1e-9) << item.condition;
        }
    }
}

// The contacts keep to the drawn ranges, and a contact is the same recording
// at every SNR and rate apart from noise and layout.
TEST(Contacts, SendersStayInRangeAndAContactIsTheSameAtEverySnr) {
    const std::vector<CorpusItem> items = plan_contacts({});
    std::map<std::string, std::string> text_of;
    std::map<std::string, int> files_of;
    for (const CorpusItem& item : items) {
        const RecordingPlan& plan = item.plan;
        const std::string text = reference_text(plan);
        // emplace() keeps the text of the first file with this condition and returns it for later
        // ones, so each file is compared with the first.
        EXPECT_EQ(text_of.emplace(item.condition, text).first->second, text) << item.condition;
        ++files_of[item.condition];
        if (item.section != "qso") continue;
        double lowest_db = 1e9, highest_db = -1e9;
        for (size_t i = 0; i < plan.overs.size(); ++i) {
            const Over& over = plan.overs[i];
            EXPECT_GE(over.keying.wpm, 10.0);
            EXPECT_LE(over.keying.wpm, 45.0);
            EXPECT_LE(std::abs(over.tone_offset_hz), 50.0);
            if (i > 0) {
                EXPECT_TRUE(over.gap_before_s >= 0.5 && over.gap_before_s <= 3.0) << over.gap_before_s;
            }
            lowest_db = std::min(lowest_db, over.level_db);
            highest_db = std::max(highest_db, over.level_db);
        }
        // The first sender sets the pitch that the other offsets are measured from.
        EXPECT_EQ(plan.overs.front().tone_offset_hz, 0.0);
        // Levels are counted up from the weakest sender, so one over has to be at exactly 0 dB.
        EXPECT_EQ(lowest_db, 0.0);
        EXPECT_LE(highest_db, 8.0);
    }
    // The single-sender twin of a contact sends its texts.
    for (const auto& [contact, text] : text_of)
        if (contact.rfind("solo", 0) == 0) {
            const auto twin = std::find_if(text_of.begin(), text_of.end(), [&](const auto& entry) {
                // Characters 4 and 5 of the solo name carry the contact's number: a name beginning
                // with solo03 is paired with the first one beginning with qso03.
                return entry.first.rfind("qso" + contact.substr(4, 2), 0) == 0;
            });
            ASSERT_NE(twin, text_of.end()) << contact;
            EXPECT_EQ(twin->second, text) << contact;
        }
    // Apart from the examples, each condition appears once for each pair of SNR and rate.
    const size_t cells = contact_snrs_db().size() * contact_rates_hz().size();
    for (const auto& [contact, files] : files_of)
        if (contact.rfind("example", 0) != 0) {
            EXPECT_EQ(files, static_cast<int>(cells)) << contact;
        }

    // Asking for fewer contacts leaves the speed-change senders as they were.
    ContactOptions fewer;
    fewer.contacts = 2;
    std::map<std::string, std::string> ramps;
    for (const CorpusItem& item : items)
        if (item.section != "qso") ramps[item.condition] = reference_text(item.plan);
    for (const CorpusItem& item : plan_contacts(fewer))
        if (item.section != "qso") {
            // A condition missing from the first plan would read as an empty text here, so a
            // changed name also fails the comparison.
            EXPECT_EQ(ramps[item.condition], reference_text(item.plan)) << item.condition;
        }
}
