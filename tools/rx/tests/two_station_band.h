// Two stations made by dahtx over noise, the band the --all tests decode.
#pragma once

#include "rx_test_env.h"

#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

struct Station {
    const char* text;
    int tone_hz;
    int wpm;
    float start_s;
};

inline const Station kStations[] = {
    {"CQ TEST DL1ABC DL1ABC TEST", 712, 24, 0.3f},
    {"CQ CQ DE 9A3AA 9A3AA K", 1500, 18, 1.5f},
};
constexpr int kRateHz = 8000;

// dahtx's samples for one station (its WAV header is 46 bytes long).
inline std::vector<float> encoded(const Station& s, int rate_hz = kRateHz)
{
    const ProcessResult r = run_process({g_dahtx, "--text", s.text, "--rate", std::to_string(rate_hz), "--freq",
                                         std::to_string(s.tone_hz), "--wpm", std::to_string(s.wpm), "--amp", "0.3"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    std::vector<float> samples(r.out.size() > 46 ? (r.out.size() - 46) / 4 : 0);
    std::memcpy(samples.data(), r.out.data() + 46, samples.size() * 4);
    return samples;
}

// Both stations over noise, as raw f32 for --stdin.
inline const std::string& band()
{
    static const std::string bytes = [] {
        std::vector<float> x(static_cast<size_t>(20 * kRateHz), 0.0f);
        for (const Station& s : kStations) {
            const std::vector<float> tone = encoded(s);
            const size_t start = static_cast<size_t>(s.start_s * kRateHz);
            for (size_t n = 0; n < tone.size() && start + n < x.size(); ++n)
                x[start + n] += tone[n];
        }
        std::mt19937 rng(3);
        std::normal_distribution<float> noise(0.0f, 0.02f);
        for (float& v : x)
            v += noise(rng);
        return std::string(reinterpret_cast<const char*>(x.data()), x.size() * 4);
    }();
    return bytes;
}


// The lines of a program's output, without their line feeds.
inline std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}
