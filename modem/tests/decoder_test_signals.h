// Test signals for the decoder: encoded Morse, white noise at a stated SNR,
// and a recorder for everything the callbacks report.
#pragma once

#include "dahdit.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace decoder_test {

// Keyed tone for text, as the encoder renders it (ends with a word gap).
inline std::vector<float> morse(const char* text, float rate_hz, int wpm, float amplitude = 0.5f,
                                float tone_hz = 800.0f)
{
    dahdit_tx_config_t tx = dahdit_tx_default_config();
    tx.sample_rate = rate_hz;
    tx.wpm = wpm;
    tx.amplitude = amplitude;
    tx.freq = tone_hz;
    float* samples = nullptr;
    int count = 0;
    if (dahdit_encode(text, &tx, &samples, &count) != 0)
        return {};
    std::vector<float> out(samples, samples + count);
    dahdit_free(samples);
    return out;
}

inline std::vector<float> silence(float seconds, float rate_hz)
{
    return std::vector<float>(static_cast<size_t>(seconds * rate_hz), 0.0f);
}

// Farnsworth spacing as the keyer sends it: characters at wpm, the letter
// and word gaps stretched so the text runs at fw_wpm overall. Ends with the
// last character's key-up.
inline std::vector<float> farnsworth(const char* text, float rate_hz, int wpm, int fw_wpm, float tone_hz = 800.0f)
{
    const float dit_s = 1.2f / static_cast<float>(wpm);
    const float t_s = (60.0f / static_cast<float>(fw_wpm) - 31.0f * dit_s) / 19.0f;
    const float letter_gap_s = std::max(3.0f * t_s, 3.0f * dit_s);
    const float word_gap_s = std::max(7.0f * t_s, 7.0f * dit_s);
    std::vector<float> x;
    for (const char* c = text; *c != 0; ++c) {
        if (*c == ' ')
            continue;
        std::vector<float> tone = morse(std::string(1, *c).c_str(), rate_hz, wpm, 0.5f, tone_hz);
        while (!tone.empty() && tone.back() == 0.0f)
            tone.pop_back();
        x.insert(x.end(), tone.begin(), tone.end());
        if (c[1] != 0)
            x.resize(x.size() + static_cast<size_t>((c[1] == ' ' ? word_gap_s : letter_gap_s) * rate_hz), 0.0f);
    }
    return x;
}

inline void append(std::vector<float>& to, const std::vector<float>& more)
{
    to.insert(to.end(), more.begin(), more.end());
}

// Noise deviation for a tone of this amplitude at snr_db over the whole band.
inline float noise_sigma(float amplitude, float snr_db)
{
    return std::sqrt(0.5f * amplitude * amplitude / std::pow(10.0f, snr_db / 10.0f));
}

inline void add_noise(std::vector<float>& x, float sigma, uint32_t seed)
{
    std::mt19937 generator(seed);
    std::normal_distribution<float> normal(0.0f, sigma);
    for (float& v : x)
        v += normal(generator);
}

// Everything a decoder reports, in order.
struct Capture {
    std::string text;
    std::vector<float> confidences;
    std::vector<float> mark_ms;
    std::vector<float> space_ms;
    std::vector<std::string> previews;
    int status_calls = 0;
    float last_wpm = 0.0f;

    static void on_char(char ch, float confidence, void* user)
    {
        auto* c = static_cast<Capture*>(user);
        c->text.push_back(ch);
        c->confidences.push_back(confidence);
    }
    static void on_element(int is_mark, float duration_ms, float, void* user)
    {
        auto* c = static_cast<Capture*>(user);
        (is_mark ? c->mark_ms : c->space_ms).push_back(duration_ms);
    }
    static void on_status(float, float wpm, float, void* user)
    {
        auto* c = static_cast<Capture*>(user);
        ++c->status_calls;
        c->last_wpm = wpm;
    }
    static void on_preview(const char* word, int length, void* user)
    {
        static_cast<Capture*>(user)->previews.emplace_back(word, static_cast<size_t>(length));
    }

    void attach(dahdit* d)
    {
        dahdit_set_char_cb(d, on_char, this);
        dahdit_set_element_cb(d, on_element, this);
        dahdit_set_status_cb(d, on_status, this);
        dahdit_set_preview_cb(d, on_preview, this);
    }

    bool operator==(const Capture& o) const
    {
        return text == o.text && confidences == o.confidences && mark_ms == o.mark_ms && space_ms == o.space_ms &&
               previews == o.previews && status_calls == o.status_calls;
    }
};

// Runs of whitespace become one blank; leading and trailing ones go.
inline std::string collapse(const std::string& s)
{
    std::string out;
    for (char ch : s) {
        const bool blank = ch == ' ' || ch == '\n' || ch == '\t';
        if (blank) {
            if (!out.empty() && out.back() != ' ')
                out.push_back(' ');
        } else {
            out.push_back(ch);
        }
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

// The text without its blanks.
inline std::string letters(const std::string& s)
{
    std::string out;
    for (char ch : s)
        if (ch != ' ')
            out.push_back(ch);
    return out;
}

// The text a fresh decoder makes of x pushed at once, white space collapsed.
inline std::string decoded_text(const dahdit_config_t& c, const std::vector<float>& x)
{
    dahdit* d = dahdit_create(&c);
    if (d == nullptr)
        return "(no decoder)";
    Capture capture;
    capture.attach(d);
    dahdit_push(d, x.data(), static_cast<int>(x.size()));
    dahdit_destroy(d);
    return collapse(capture.text);
}

inline dahdit_config_t config_at(float rate_hz)
{
    dahdit_config_t c = dahdit_default_config();
    c.sample_rate = rate_hz;
    return c;
}

}  // namespace decoder_test
