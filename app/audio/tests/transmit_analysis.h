#ifndef TARVIK_TRANSMIT_ANALYSIS_H
#define TARVIK_TRANSMIT_ANALYSIS_H

// Reading a transmit recording: its marks and spaces, its tone, its text.
#include "dahdit.h"

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

namespace transmit_analysis {
constexpr float RATE = 44100.0f;

struct Run {
    bool mark;
    double ms;
};

// Marks and spaces of a recording: a mark runs from its first to its last
// non-zero sample; the few zero samples a ramp starts and ends with count to
// the neighbouring space. Leading and trailing silence are left out.
inline std::vector<Run> runsOf(const std::vector<float>& x) {
    std::vector<Run> runs;
    constexpr size_t MAX_ZEROS_IN_MARK = 30;
    size_t i = 0;
    while (i < x.size() && x[i] == 0.0f)
        ++i;
    while (i < x.size()) {
        size_t last = i, j = i;
        while (j < x.size() && j - last <= MAX_ZEROS_IN_MARK) {
            if (x[j] != 0.0f)
                last = j;
            ++j;
        }
        runs.push_back({true, double(last + 1 - i) * 1000.0 / double(RATE)});
        size_t next = last + 1;
        while (next < x.size() && x[next] == 0.0f)
            ++next;
        if (next == x.size())
            break;
        runs.push_back({false, double(next - last - 1) * 1000.0 / double(RATE)});
        i = next;
    }
    return runs;
}

// Strongest frequency near `around`, to a quarter hertz.
inline float strongestHz(const std::vector<float>& x, float around) {
    float best = 0.0f;
    double bestPower = -1.0;
    for (float hz = around - 10.0f; hz <= around + 10.0f; hz += 0.25f) {
        const double w = 2.0 * M_PI * double(hz) / double(RATE);
        const double c = 2.0 * std::cos(w);
        double s1 = 0, s2 = 0;
        for (float v : x) {
            const double s0 = double(v) + c * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
        if (power > bestPower) {
            bestPower = power;
            best = hz;
        }
    }
    return best;
}

inline std::string decode(const std::vector<float>& x, float toneHz) {
    dahdit_config_t config = dahdit_default_config();
    config.sample_rate = RATE;
    config.tone_freq = toneHz;
    dahdit* decoder = dahdit_create(&config);
    std::string text;
    dahdit_set_char_cb(
        decoder, [](char c, float, void* user) { *static_cast<std::string*>(user) += c; }, &text);
    dahdit_push(decoder, x.data(), int(x.size()));
    const std::vector<float> silence(size_t(RATE) * 3, 0.0f);
    dahdit_push(decoder, silence.data(), int(silence.size()));
    dahdit_destroy(decoder);
    const auto first = text.find_first_not_of(' ');
    const auto last = text.find_last_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

// Playback into a sink that is already running starts with a rewind, which
// the monitor cannot follow: the first few milliseconds of a stream never
// reach it. The number of expected samples missing before the recording's
// first sound.
inline size_t lostAtStart(const std::vector<float>& got, const std::vector<float>& expected) {
    size_t best = 0;
    double bestError = 1e30;
    for (size_t skip = 0; skip < 1000 && skip + 2000 < expected.size(); ++skip) {
        double error = 0;
        for (size_t i = 0; i < 2000 && i < got.size(); ++i)
            error += std::fabs(double(got[i]) - double(expected[skip + i]));
        if (error < bestError) {
            bestError = error;
            best = skip;
        }
    }
    return best;
}

// The recording from its first non-zero sample on.
inline std::vector<float> fromFirstSound(const std::vector<float>& x) {
    size_t i = 0;
    while (i < x.size() && x[i] == 0.0f)
        ++i;
    return std::vector<float>(x.begin() + long(i), x.end());
}
}  // namespace transmit_analysis

#endif
