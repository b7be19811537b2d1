#include "transmit/cw_encoder.h"

#include "transmit/morse_table.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace dahdit_internal {

namespace {

constexpr float PI = 3.1415927f;
constexpr float TWO_PI = 6.2831855f;

// Truncates a length in samples; below 1 (or NaN) gives 1, and anything beyond
// the reportable range is capped there so the conversion stays defined.
int64_t samples_at_least_one(float length)
{
    if (!(length >= 1.0f))
        return 1;
    if (length > static_cast<float>(CWEncoder::MAX_SAMPLES))
        return CWEncoder::MAX_SAMPLES + 1;
    return static_cast<int64_t>(length);
}

bool is_word_break(int c)
{
    return c == '\t' || c == '\n' || c == ' ';
}

}  // namespace

struct CWEncoder::Timing {
    explicit Timing(const Config& c)
        : config(c),
          dit(c.wpm <= 0 ? 1 : samples_at_least_one(1200.0f / static_cast<float>(c.wpm) * c.sample_rate / 1000.0f + 0.5f)),
          rise(samples_at_least_one(c.sample_rate * c.rise_ms / 1000.0f + 0.5f)),
          phase_step(TWO_PI * c.freq / c.sample_rate)
    {
    }

    const Config& config;
    int64_t dit;   // samples
    int64_t rise;  // samples, before the cap at half an element
    float phase_step;  // radians per sample
};

namespace {

// Calls emit(is_tone, length) for every tone and silence `text` keys, in
// order, until emit returns false. Counting and rendering share this walk,
// so the length computed first is the length rendered.
template <typename Emit>
void walk(const char* text, int64_t dit, Emit&& emit)
{
    const MorseTable& table = MorseTable::instance();
    const auto pattern_ok = [&](const char* pattern) {
        for (const char* e = pattern; *e; ++e) {
            if (e != pattern && !emit(false, dit))
                return false;
            if (!emit(true, *e == '-' ? 3 * dit : dit))
                return false;
        }
        return true;
    };
    bool after_char = false;
    // Once a '<' has found no '>' after it, none later can: remembering that
    // keeps the walk linear in a text full of unclosed brackets.
    bool closing_bracket_ahead = true;
    const char* p = text;
    while (*p) {
        int c = static_cast<unsigned char>(*p);
        if (c == '<' && closing_bracket_ahead) {
            const char* close = std::strchr(p + 1, '>');
            closing_bracket_ahead = close != nullptr;
            if (close != nullptr) {
                // An unknown name inside brackets is dropped whole, blanks included.
                const char* pattern = find_prosign(p + 1, static_cast<int>(close - (p + 1)));
                if (pattern != nullptr) {
                    if (after_char && !emit(false, 3 * dit))
                        return;
                    if (!pattern_ok(pattern))
                        return;
                    after_char = true;
                }
                p = close + 1;
                continue;
            }
        }
        ++p;
        if (is_word_break(c)) {
            if (after_char && !emit(false, 7 * dit))
                return;
            after_char = false;
            continue;
        }
        if (c >= 'a' && c <= 'z')
            c -= 'a' - 'A';
        const char* pattern = table.code(c);
        if (pattern != nullptr) {
            if (after_char && !emit(false, 3 * dit))
                return;
            if (!pattern_ok(pattern))
                return;
            after_char = true;
        } else {
            // Longer than a letter gap, shorter than a word gap: the listener
            // hears that something was skipped without a false word break.
            if (after_char && !emit(false, 4 * dit))
                return;
            after_char = false;
        }
    }
    emit(false, 7 * dit);
}

}  // namespace

int64_t CWEncoder::length(const char* text, const Config& config)
{
    const Timing timing(config);
    int64_t total = 0;
    // Each step is at most 7 * (MAX_SAMPLES + 1), so the sum cannot overflow.
    walk(text, timing.dit, [&](bool, int64_t n) {
        total += n;
        return total <= MAX_SAMPLES;
    });
    return total;
}

void CWEncoder::render(const char* text, const Config& config, float* out)
{
    const Timing timing(config);
    walk(text, timing.dit, [&](bool is_tone, int64_t n) {
        if (is_tone)
            render_tone(n, timing, out);
        else
            std::fill(out, out + n, 0.0f);
        out += n;
        return true;
    });
}

void CWEncoder::encode(const char* text, const Config& config, std::vector<float>& out)
{
    const int64_t n = length(text, config);
    if (static_cast<int64_t>(out.size()) + n > MAX_SAMPLES)
        throw std::length_error("encoded text too long");
    const size_t start = out.size();
    out.resize(start + static_cast<size_t>(n));
    render(text, config, out.data() + start);
}

void CWEncoder::render_tone(int64_t length, const Timing& timing, float* out)
{
    const int64_t rise = timing.rise > length / 2 ? length / 2 : timing.rise;
    const float rise_f = static_cast<float>(rise);
    const float amplitude = timing.config.amplitude;
    for (int64_t j = 0; j < length; ++j) {
        float envelope = 1.0f;
        if (j < rise)
            envelope = 0.5f * (1.0f - std::cos(PI * static_cast<float>(j) / rise_f));
        else if (j >= length - rise)
            envelope = 0.5f * (1.0f + std::cos(PI * static_cast<float>(j - (length - rise)) / rise_f));
        out[j] = envelope * amplitude * std::sin(phase_);
        phase_ += timing.phase_step;
        if (phase_ > TWO_PI)
            phase_ -= TWO_PI;
    }
}

}  // namespace dahdit_internal
