// The multi-signal decoder through the public interface: several stations
// in one stream, each copied on its own signal; what must not become a
// signal; signals coming and going; the limits of the interface.
#include "dahdit.h"
#include "decoder_test_signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace {

using decoder_test::add_noise;
using decoder_test::morse;

struct Station {
    const char* text;
    float tone_hz;
    int wpm;
    float start_s;
    float amplitude;
    float fade_db = 0.0f;  // depth of a fade cycle in dB, as QSB does
    float fade_hz = 0.0f;
};

std::vector<float> band(const std::vector<Station>& stations, float rate_hz, float seconds, float noise_sigma,
                        float rise_ms = 5.0f)
{
    std::vector<float> x(static_cast<size_t>(seconds * rate_hz), 0.0f);
    for (const Station& s : stations) {
        dahdit_tx_config_t tx = dahdit_tx_default_config();
        tx.sample_rate = rate_hz;
        tx.wpm = s.wpm;
        tx.amplitude = s.amplitude;
        tx.freq = s.tone_hz;
        tx.rise_ms = rise_ms;
        float* samples = nullptr;
        int count = 0;
        if (dahdit_encode(s.text, &tx, &samples, &count) != 0)
            continue;
        const size_t start = static_cast<size_t>(s.start_s * rate_hz);
        EXPECT_LE(start + static_cast<size_t>(count), x.size()) << s.text << " does not fit";
        for (int n = 0; n < count && start + static_cast<size_t>(n) < x.size(); ++n) {
            const float t = static_cast<float>(n) / rate_hz;
            const float fade = 0.5f - 0.5f * std::cos(2.0f * 3.14159265f * s.fade_hz * t);
            x[start + static_cast<size_t>(n)] += samples[n] * std::pow(10.0f, -s.fade_db * fade / 20.0f);
        }
        dahdit_free(samples);
    }
    add_noise(x, noise_sigma, 7u);
    return x;
}

struct Signal {
    float tone_hz = 0.0f;
    std::string text;
    double appeared_s = -1.0;
    double gone_s = -1.0;
};

struct Copy {
    std::map<int, Signal> signals;
    int most_at_once = 0;
    int now = 0;
    std::vector<int> limits_told;
};

Copy decode(const std::vector<float>& x, dahdit_multi_config_t config, int block = 4096)
{
    Copy copy;
    dahdit_multi* multi = dahdit_multi_create(&config);
    EXPECT_NE(multi, nullptr);
    if (!multi)
        return copy;
    dahdit_multi_set_char_cb(
        multi,
        [](int id, float tone_hz, char ch, float, float, float, void* user) {
            Signal& s = static_cast<Copy*>(user)->signals[id];
            s.tone_hz = tone_hz;
            s.text += ch;
        },
        &copy);
    dahdit_multi_set_signal_cb(
        multi,
        [](int id, float tone_hz, int present, double time_s, void* user) {
            auto* c = static_cast<Copy*>(user);
            Signal& s = c->signals[id];
            s.tone_hz = tone_hz;
            (present ? s.appeared_s : s.gone_s) = time_s;
            c->now += present ? 1 : -1;
            c->most_at_once = std::max(c->most_at_once, c->now);
        },
        &copy);
    dahdit_multi_set_limit_cb(
        multi, [](int limit, void* user) { static_cast<Copy*>(user)->limits_told.push_back(limit); }, &copy);
    for (size_t at = 0; at < x.size(); at += static_cast<size_t>(block))
        EXPECT_EQ(dahdit_multi_push(multi, x.data() + at,
                                    static_cast<int>(std::min(x.size() - at, static_cast<size_t>(block)))),
                  0);
    EXPECT_EQ(dahdit_multi_finish(multi), 0);
    EXPECT_EQ(dahdit_multi_signal_count(multi), 0);
    dahdit_multi_destroy(multi);
    return copy;
}

std::string words(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c != ' ')
            out += c;
        else if (!out.empty() && out.back() != ' ')
            out += ' ';
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

// Word spacing is learned from a signal's first gaps, which is the
// single-signal decoder's business; what a channel adds or loses shows in
// the characters.
std::string characters(const std::string& text)
{
    std::string out;
    for (char c : text)
        if (c != ' ')
            out += c;
    return out;
}

const Signal* signal_near(const Copy& copy, float tone_hz)
{
    for (const auto& entry : copy.signals)
        if (std::fabs(entry.second.tone_hz - tone_hz) < 15.0f)
            return &entry.second;
    return nullptr;
}

dahdit_multi_config_t config_at(float rate_hz)
{
    dahdit_multi_config_t c = dahdit_multi_default_config();
    c.sample_rate = rate_hz;
    return c;
}

// For the tests of what is a signal and what is not, whose station sends
// QRL?: soft decisions read that as QRZ even on a clean signal.
dahdit_multi_config_t key_down_config_at(float rate_hz)
{
    dahdit_multi_config_t c = config_at(rate_hz);
    c.channel.soft_decoding = 0;
    return c;
}

// Two stations 60 Hz apart and a third far off, at different speeds, the
// second starting while the first sends: each text on its own signal, at a
// sound card's rate as well as at the decoder's own.
class ThreeStations : public ::testing::TestWithParam<float> {};

TEST_P(ThreeStations, EachTextIsCopiedOnItsOwnSignal)
{
    const float rate = GetParam();
    const std::vector<Station> stations = {
        {"CQ CQ DE DL1ABC DL1ABC K", 500.0f, 20, 0.5f, 0.3f},
        {"QRZ DE 9A3AA 9A3AA PSE K", 560.0f, 28, 4.0f, 0.3f},
        {"TEST G4XYZ G4XYZ TEST", 900.0f, 16, 1.5f, 0.3f},
    };
    const std::vector<float> x = band(stations, rate, 22.0f, decoder_test::noise_sigma(0.3f, 14.0f));
    const Copy copy = decode(x, config_at(rate));
    EXPECT_EQ(copy.signals.size(), stations.size());
    for (const Station& s : stations) {
        const Signal* signal = signal_near(copy, s.tone_hz);
        ASSERT_NE(signal, nullptr) << s.tone_hz;
        EXPECT_EQ(characters(signal->text), characters(s.text)) << s.tone_hz << ": " << signal->text;
        // Decoded from the station's first marks, not from the neighbour's
        // before it began.
        EXPECT_GE(signal->appeared_s, s.start_s - 0.5f) << s.tone_hz;
        EXPECT_LE(signal->appeared_s, s.start_s + 0.2f) << s.tone_hz;
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, ThreeStations, ::testing::Values(8000.0f, 48000.0f));

// Each channel's decoder starts as a fresh one at its signal's tone; a
// decoder retuned there afterwards as if its operator had picked another
// signal misread the first letters of a clean station.
TEST(MultiDecoder, CopiesAStationFromItsFirstLetter)
{
    for (float snr_db : {14.0f, 22.0f}) {
        const char* text = "CQ CQ DE OH6GXV OH6GXV K";
        const std::vector<Station> station = {{text, 600.0f, 26, 2.0f, 0.3f}};
        const std::vector<float> x = band(station, 8000.0f, 16.0f, decoder_test::noise_sigma(0.3f, snr_db));
        const Copy copy = decode(x, config_at(8000.0f));
        ASSERT_EQ(copy.signals.size(), 1u) << snr_db;
        EXPECT_EQ(characters(copy.signals.begin()->second.text), characters(text))
            << snr_db << ": " << copy.signals.begin()->second.text;
    }
}

// Fading moves a station's level by several dB from mark to mark; fast
// stations and slow, 0.3 to 1 Hz, are still found and copied.
TEST(MultiDecoder, FindsAndCopiesFadingStations)
{
    struct Case {
        int wpm;
        float fade_hz;
    };
    for (const Case c : {Case{30, 1.0f}, Case{36, 0.6f}, Case{22, 0.9f}}) {
        const char* text = "CQ CQ DE LU1JKZ LU1JKZ K CQ CQ DE LU1JKZ LU1JKZ K";
        const std::vector<Station> station = {{text, 900.0f, c.wpm, 0.5f, 0.3f, 10.0f, c.fade_hz}};
        const std::vector<float> x = band(station, 8000.0f, 32.0f, decoder_test::noise_sigma(0.3f, 20.0f));
        const Copy copy = decode(x, config_at(8000.0f));
        ASSERT_EQ(copy.signals.size(), 1u) << c.wpm;
        const Signal& signal = copy.signals.begin()->second;
        EXPECT_NEAR(signal.tone_hz, 900.0f, 10.0f) << c.wpm;
        EXPECT_NE(signal.text.find("DE LU1JKZ LU1JKZ K"), std::string::npos) << c.wpm << ": " << signal.text;
    }
}

TEST(MultiDecoder, StopThenStartOnNearlyTheSameToneIsTwoSignals)
{
    const std::vector<Station> stations = {
        {"CQ DE K1ABC K", 700.0f, 22, 0.5f, 0.3f},
        {"DE W2XYZ W2XYZ", 708.0f, 18, 15.0f, 0.3f},
    };
    const std::vector<float> x = band(stations, 8000.0f, 28.0f, decoder_test::noise_sigma(0.3f, 14.0f));
    const Copy copy = decode(x, config_at(8000.0f));
    ASSERT_EQ(copy.signals.size(), 2u);
    const Signal& first = copy.signals.begin()->second;
    const Signal& second = std::next(copy.signals.begin())->second;
    EXPECT_EQ(words(first.text), "CQ DE K1ABC K");
    EXPECT_EQ(words(second.text), "DE W2XYZ W2XYZ");
    EXPECT_LE(first.gone_s, second.appeared_s);
    EXPECT_EQ(copy.most_at_once, 1);
}

// A strong signal keyed with hard edges spreads clicks and keying sidebands
// far around its tone; a steady carrier is no signal at all.
TEST(MultiDecoder, ClicksSidebandsAndCarriersAreNoSignals)
{
    const std::vector<Station> clicky = {{"CQ CQ DE OH2XX OH2XX K", 1200.0f, 25, 0.5f, 0.8f}};
    std::vector<float> x = band(clicky, 8000.0f, 14.0f, decoder_test::noise_sigma(0.8f, 40.0f), 0.0f);
    for (size_t n = 0; n < x.size(); ++n)
        x[n] += 0.3f * std::sin(2.0f * 3.14159265f * 2000.0f * static_cast<float>(n) / 8000.0f);
    const Copy copy = decode(x, config_at(8000.0f));
    ASSERT_EQ(copy.signals.size(), 1u);
    EXPECT_NEAR(copy.signals.begin()->second.tone_hz, 1200.0f, 5.0f);
}

// A tone keyed mark for mark with a station 7-9 dB stronger 60-70 Hz away,
// as a transmitter's sidebands or a receiver's response to a strong signal
// key: part of that station, not a signal of its own, however strong.
TEST(MultiDecoder, ToneKeyedInStepWithAStrongerNeighbourIsNoSignal)
{
    struct Case {
        float offset_hz;
        float below_db;
    };
    const float rate = 8000.0f;
    for (const Case c : {Case{-60.0f, 9.0f}, Case{70.0f, 7.0f}}) {
        const char* text = "CQ CQ DE K8CIT K8CIT K  QRL? DE K8CIT K";
        const float amplitude = 0.5f;
        const std::vector<Station> stations = {
            {text, 600.0f, 24, 1.0f, amplitude},
            {text, 600.0f + c.offset_hz, 24, 1.0f, amplitude * std::pow(10.0f, -c.below_db / 20.0f)},
        };
        const std::vector<float> x = band(stations, rate, 28.0f, decoder_test::noise_sigma(amplitude, 30.0f));
        const Copy copy = decode(x, key_down_config_at(rate));
        ASSERT_EQ(copy.signals.size(), 1u) << c.offset_hz;
        const Signal& signal = copy.signals.begin()->second;
        EXPECT_NEAR(signal.tone_hz, 600.0f, 10.0f) << c.offset_hz;
        EXPECT_EQ(characters(signal.text), characters(text)) << c.offset_hz << ": " << signal.text;
    }
}

// What a receiver in CW mode delivers: its IF filter leaves a few hundred
// hertz of noise and silence around them, and its gain control turns the
// gain down under every mark and back up in the gaps, so the noise inside
// the filter swells and fades with the keying. Only the station is a signal.
struct Biquad {
    float b0, b1, b2, a1, a2;
    float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;
    float step(float x)
    {
        const float y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1, x1 = x, y2 = y1, y1 = y;
        return y;
    }
};

Biquad band_pass(float centre_hz, float q, float rate_hz)
{
    const float w = 2.0f * 3.14159265f * centre_hz / rate_hz;
    const float alpha = std::sin(w) / (2.0f * q);
    const float a0 = 1.0f + alpha;
    return {alpha / a0, 0.0f, -alpha / a0, -2.0f * std::cos(w) / a0, (1.0f - alpha) / a0};
}

std::vector<float> receiver_output(std::vector<float> x, float rate_hz)
{
    // Two sections: about 500 Hz wide around 600 Hz, steep enough that the
    // rest of the band is 30 dB down or more.
    Biquad first = band_pass(600.0f, 1.2f, rate_hz);
    Biquad second = band_pass(600.0f, 1.2f, rate_hz);
    const float release = std::exp(-1.0f / (0.15f * rate_hz));  // 150 ms
    float envelope = 0.0f;
    for (float& v : x) {
        const float y = second.step(first.step(v));
        envelope = std::max(std::fabs(y), envelope * release);
        v = 0.3f * y / std::max(envelope, 1e-3f);
    }
    return x;
}

TEST(MultiDecoder, NoiseInAReceiversFilterRiddenByItsGainIsNoSignal)
{
    const std::vector<Station> station = {{"CQ CQ DE W1AW W1AW K  QRL? DE K8CIT K8CIT K", 610.0f, 22, 1.0f, 0.5f}};
    const float rate = 8000.0f;
    const std::vector<float> x = receiver_output(band(station, rate, 28.0f, 0.05f), rate);
    const Copy copy = decode(x, key_down_config_at(rate));
    ASSERT_EQ(copy.signals.size(), 1u);
    const Signal& signal = copy.signals.begin()->second;
    EXPECT_NEAR(signal.tone_hz, 610.0f, 10.0f);
    EXPECT_EQ(characters(signal.text), characters(station[0].text)) << signal.text;
}

TEST(MultiDecoder, FollowsNoMoreSignalsThanItsLimit)
{
    const std::vector<Station> stations = {
        {"CQ DE DL1ABC K", 500.0f, 20, 0.5f, 0.3f},
        {"CQ DE 9A3AA K", 900.0f, 20, 0.5f, 0.3f},
        {"CQ DE G4XYZ K", 1400.0f, 20, 0.5f, 0.3f},
    };
    dahdit_multi_config_t config = config_at(8000.0f);
    config.max_signals = 2;
    const Copy copy = decode(band(stations, 8000.0f, 12.0f, decoder_test::noise_sigma(0.3f, 20.0f)), config);
    EXPECT_EQ(copy.most_at_once, 2);
    EXPECT_EQ(copy.limits_told, std::vector<int>{2});
}

// By default the limit grows with the range searched: a wide band at an
// SDR's rate holds more stations at once than a 3 kHz one ever needs.
TEST(MultiDecoder, DefaultLimitGrowsWithTheRangeSearched)
{
    const float rate = 48000.0f;
    std::vector<Station> stations;
    for (int n = 0; n < 40; ++n)
        stations.push_back({"CQ DE DL1ABC K", 500.0f + 300.0f * static_cast<float>(n), 20, 0.5f, 0.1f});
    dahdit_multi_config_t config = config_at(rate);
    config.freq_max = 13000.0f;
    const Copy copy = decode(band(stations, rate, 11.0f, decoder_test::noise_sigma(0.1f, 20.0f)), config);
    EXPECT_EQ(copy.most_at_once, 40);
    EXPECT_TRUE(copy.limits_told.empty());
}

// One wild sample (a broken converter, a file with a bad float) is a click:
// the text around it and a station that comes later are still copied.
TEST(MultiDecoder, CopiesOnAfterOneWildSample)
{
    const std::vector<Station> stations = {
        {"CQ DE DL1ABC K", 600.0f, 20, 1.0f, 0.3f},
        {"TEST G4XYZ", 1100.0f, 20, 12.0f, 0.3f},
    };
    const std::vector<float> clean = band(stations, 8000.0f, 20.0f, decoder_test::noise_sigma(0.3f, 20.0f));
    const float wild[] = {std::nanf(""), INFINITY, -INFINITY, 3.4e38f};
    for (float w : wild) {
        std::vector<float> x = clean;
        x[static_cast<size_t>(2.0f * 8000.0f)] = w;
        const Copy copy = decode(x, config_at(8000.0f));
        const Signal* first = signal_near(copy, 600.0f);
        const Signal* later = signal_near(copy, 1100.0f);
        ASSERT_NE(first, nullptr) << w;
        ASSERT_NE(later, nullptr) << w;
        EXPECT_EQ(characters(first->text), "CQDEDL1ABCK") << w;
        EXPECT_EQ(characters(later->text), "TESTG4XYZ") << w;
    }
}

// Stations at -90 dBFS over a float stream's quiet noise (a recording
// turned far down) are copied like loud ones.
TEST(MultiDecoder, CopiesQuietStations)
{
    constexpr float MINUS_90_DBFS = 3.1623e-5f;
    const std::vector<Station> stations = {
        {"CQ DE DL1ABC K", 600.0f, 20, 0.5f, MINUS_90_DBFS},
        {"TEST G4XYZ", 1100.0f, 22, 1.0f, MINUS_90_DBFS},
    };
    const Copy copy = decode(band(stations, 8000.0f, 10.0f, 1e-7f), config_at(8000.0f));
    const Signal* first = signal_near(copy, 600.0f);
    const Signal* second = signal_near(copy, 1100.0f);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(characters(first->text), "CQDEDL1ABCK");
    EXPECT_EQ(characters(second->text), "TESTG4XYZ");
}

// The upper edge is clamped to the band, however far above it lies.
TEST(MultiDecoder, HugeUpperEdgeIsClamped)
{
    dahdit_multi_config_t config = dahdit_multi_default_config();
    config.freq_max = 3.4e38f;
    dahdit_multi* multi = dahdit_multi_create(&config);
    EXPECT_NE(multi, nullptr);
    dahdit_multi_destroy(multi);
}

TEST(MultiDecoder, RejectsBadArguments)
{
    EXPECT_EQ(dahdit_multi_create(nullptr), nullptr);
    struct Case {
        const char* what;
        void (*change)(dahdit_multi_config_t&);
    };
    const Case cases[] = {
        {"rate 0", [](dahdit_multi_config_t& c) { c.sample_rate = 0.0f; }},
        {"rate NaN", [](dahdit_multi_config_t& c) { c.sample_rate = std::nanf(""); }},
        {"negative signal count", [](dahdit_multi_config_t& c) { c.max_signals = -1; }},
        {"range reversed", [](dahdit_multi_config_t& c) { c.freq_min = 3000.0f, c.freq_max = 200.0f; }},
        {"range above the band", [](dahdit_multi_config_t& c) { c.freq_min = 5000.0f, c.freq_max = 6000.0f; }},
        {"range far above the band", [](dahdit_multi_config_t& c) { c.freq_min = 1e30f, c.freq_max = 3.4e38f; }},
        {"bad channel rate guard", [](dahdit_multi_config_t& c) { c.channel.smooth_ms = 1e9f; }},
    };
    for (const Case& c : cases) {
        dahdit_multi_config_t config = dahdit_multi_default_config();
        c.change(config);
        EXPECT_EQ(dahdit_multi_create(&config), nullptr) << c.what;
    }
    const dahdit_multi_config_t config = dahdit_multi_default_config();
    dahdit_multi* multi = dahdit_multi_create(&config);
    ASSERT_NE(multi, nullptr);
    const float sample = 0.0f;
    EXPECT_EQ(dahdit_multi_push(multi, nullptr, 10), -1);
    EXPECT_EQ(dahdit_multi_push(multi, &sample, 0), -1);
    EXPECT_EQ(dahdit_multi_push(nullptr, &sample, 1), -1);
    EXPECT_EQ(dahdit_multi_finish(nullptr), -1);
    EXPECT_EQ(dahdit_multi_signal_count(nullptr), 0);
    dahdit_multi_destroy(nullptr);
    dahdit_multi_destroy(multi);
}

}  // namespace
