// Tuning a decoder onto a signal through the public interface: a decoder
// tuned with dahdit_set_freq, before any audio or in the pause between two
// stations, copies the station there as one created at its tone does.
#include "dahdit.h"
#include "decoder_test_signals.h"

#include <gtest/gtest.h>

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

}  // namespace
