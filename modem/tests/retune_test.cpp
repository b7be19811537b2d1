// Tuning a decoder onto a signal through the public interface: a decoder
// tuned with dahdit_set_freq, before any audio or in the pause between two
// stations, copies the station there as one created at its tone does; the
// tone search's steps after a drifting signal keep the soft stage on it.
#include "dahdit.h"
#include "decoder_test_signals.h"
#include "tone_search_signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace decoder_test;

constexpr float RATE_HZ = 8000.0f;
constexpr float STATION_HZ = 700.0f;
constexpr float CREATED_HZ = 800.0f;
constexpr float AMPLITUDE = 0.3f;
constexpr const char* CALL = "CQ CQ DE OH6GXV OH6GXV K";

enum class Tuning { CreatedAtTone, SetBeforeAudio, SetBetweenStations };

struct Case {
    float bandwidth_hz;
    int soft;
    Tuning tuning;
};

std::string name(const Case& c)
{
    static const char* tunings[] = {"created at the tone", "set before audio", "set between stations"};
    return std::to_string(static_cast<int>(c.bandwidth_hz)) + " Hz, " + (c.soft ? "soft" : "key-down") + ", " +
           tunings[static_cast<int>(c.tuning)];
}

// Another station on the tone the decoder was created at, then quiet, then
// the called station 100 Hz lower. The key-down path keeps the speed it
// learned through a retune, and the soft stage starts from it: a first
// station near the called one's speed.
std::vector<float> first_station()
{
    std::vector<float> x = morse("TEST DE K1ABC K1ABC", RATE_HZ, 30, AMPLITUDE, CREATED_HZ);
    append(x, silence(1.5f, RATE_HZ));
    return x;
}

std::vector<float> called_station()
{
    std::vector<float> x = morse(CALL, RATE_HZ, 26, AMPLITUDE, STATION_HZ);
    append(x, silence(2.0f, RATE_HZ));
    return x;
}

// What the decoder gives for the called station: everything after the retune.
std::string copy_of_called_station(const Case& c, uint32_t seed)
{
    dahdit_config_t config = config_at(RATE_HZ);
    config.afc = 0;
    config.bandwidth_hz = c.bandwidth_hz;
    config.soft_decoding = c.soft;
    config.tone_freq = c.tuning == Tuning::CreatedAtTone ? STATION_HZ : CREATED_HZ;
    dahdit* d = dahdit_create(&config);
    if (d == nullptr)
        return "(no decoder)";
    Capture capture;
    capture.attach(d);
    std::vector<float> before;
    if (c.tuning == Tuning::SetBetweenStations) {
        before = first_station();
        add_noise(before, noise_sigma(AMPLITUDE, 22.0f), seed + 1);
        dahdit_push(d, before.data(), static_cast<int>(before.size()));
    }
    if (c.tuning != Tuning::CreatedAtTone)
        dahdit_set_freq(d, STATION_HZ);
    const size_t from = capture.text.size();
    std::vector<float> x = called_station();
    add_noise(x, noise_sigma(AMPLITUDE, 22.0f), seed);
    dahdit_push(d, x.data(), static_cast<int>(x.size()));
    dahdit_destroy(d);
    return collapse(capture.text.substr(from));
}

// Before the mend a retune restarted the soft stage as after a pause in one
// station's sending: the start-up speed passed for the last sender's and was
// kept for the first letters ("C= CQ DE ..." at 30 Hz).
TEST(Retune, ASetFrequencyCopiesAsACreatedTone)
{
    std::vector<Case> cases;
    for (float bandwidth_hz : {30.0f, 35.0f, 0.0f})
        for (int soft : {0, 1})
            for (Tuning tuning : {Tuning::CreatedAtTone, Tuning::SetBeforeAudio, Tuning::SetBetweenStations})
                cases.push_back({bandwidth_hz, soft, tuning});
    for (const Case& c : cases)
        for (uint32_t seed : {1u, 2u})
            EXPECT_EQ(letters(copy_of_called_station(c, seed)), letters(CALL)) << name(c) << ", seed " << seed;
}

// The search retunes in steps onto the tone it measures. The soft stage's
// tone follower moves slowly at a weak signal; carried along by each step,
// its lag grew with every step, until nothing was copied but noise.
TEST(Retune, SearchStepsKeepAWeakDriftingSignal)
{
    std::string text;
    while (tone_search_test::keying(text.c_str(), 20).size() < static_cast<size_t>(58.0f * RATE_HZ))
        text += "CQ TEST DE W1AW ";
    for (const float hz_per_s : {1.0f, -2.0f}) {
        std::vector<float> x = silence(64.0f, RATE_HZ);
        tone_search_test::add_keyed(x, tone_search_test::keying(text.c_str(), 20), 1.0f, AMPLITUDE,
                                    [hz_per_s](float t) { return 700.0f + hz_per_s * t; });
        x.resize(static_cast<size_t>(64.0f * RATE_HZ));
        // -6 dB in 2500 Hz
        add_noise(x, noise_sigma(AMPLITUDE, -6.0f - 10.0f * std::log10(4000.0f / 2500.0f)), 3u);
        dahdit_config_t config = config_at(RATE_HZ);
        config.soft_decoding = 1;
        std::istringstream heard(decoded_text(config, x));
        int words = 0;
        int right = 0;
        for (std::string w; heard >> w; ++words)
            right += (w == "CQ" || w == "TEST" || w == "DE" || w == "W1AW") ? 1 : 0;
        const int sent = 4 * static_cast<int>(text.size() / 16);
        EXPECT_GE(right, 0.8f * sent) << hz_per_s << " Hz/s: " << heard.str();
        EXPECT_LE(words - right, 0.2f * sent) << hz_per_s << " Hz/s: " << heard.str();
    }
}

// A contact on one frequency: the answer keys 50 Hz below the caller while
// the search keeps to the caller's tone and steps after it. Each step put
// the soft stage's tone follower at zero beat with the caller, and the
// answer was lost until the keying probe found him again.
TEST(Retune, SearchStepsKeepTheAnswerOfAContact)
{
    const char* call = "W1K DE F2BEL F2BEL K";
    const char* answer = "F2BEL DE W1K PLEASE QSL VIA THE BUREAU MY KEY";
    const std::vector<float> caller = tone_search_test::keying(call, 10);
    const std::vector<float> answering = tone_search_test::keying(answer, 27);
    const float answer_s = static_cast<float>(caller.size()) / RATE_HZ + 2.5f;
    std::vector<float> x = silence(answer_s + static_cast<float>(answering.size()) / RATE_HZ + 3.0f, RATE_HZ);
    tone_search_test::add_keyed(x, caller, 1.0f, 2.0f * AMPLITUDE, [](float) { return 702.0f; });
    tone_search_test::add_keyed(x, answering, answer_s, AMPLITUDE, [](float) { return 652.0f; });
    // +10 dB in 2500 Hz for the answer
    add_noise(x, noise_sigma(AMPLITUDE, 10.0f - 10.0f * std::log10(4000.0f / 2500.0f)), 5u);
    dahdit_config_t config = config_at(RATE_HZ);
    config.soft_decoding = 1;
    EXPECT_EQ(letters(decoded_text(config, x)), letters(call) + letters(answer));
}

}  // namespace
