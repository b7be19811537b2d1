#include "cw_encoder.h"

#include "morse_table.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace dahdit_internal {

namespace {

constexpr float PI = 3.1415927f;
constexpr float TWO_PI = 6.2831855f;

// Largest sample count the flat interface can report.
constexpr int64_t MAX_SAMPLES = INT_MAX;

// Truncates a length in samples; below 1 (or NaN) gives 1, and anything beyond
// the reportable range is capped there so the conversion stays defined.
int64_t samples_at_least_one(float length)
{
    if (!(length >= 1.0f))
        return 1;
    if (length > static_cast<float>(MAX_SAMPLES))
        return MAX_SAMPLES + 1;
    return static_cast<int64_t>(length);
}

// Refuses before allocating, so an absurd configuration fails fast.
void check_room(const std::vector<float>& out, int64_t length)
{
    if (static_cast<int64_t>(out.size()) + length > MAX_SAMPLES)
        throw std::length_error("encoded text too long");
}

void append_silence(int64_t length, std::vector<float>& out)
{
    check_room(out, length);
    out.insert(out.end(), static_cast<size_t>(length), 0.0f);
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

void CWEncoder::emit_tone(int64_t length, const Timing& timing, std::vector<float>& out)
{
    check_room(out, length);
    const int64_t rise = timing.rise > length / 2 ? length / 2 : timing.rise;
    const float rise_f = static_cast<float>(rise);
    const float amplitude = timing.config.amplitude;
    for (int64_t j = 0; j < length; ++j) {
        float envelope = 1.0f;
        if (j < rise)
            envelope = 0.5f * (1.0f - std::cos(PI * static_cast<float>(j) / rise_f));
        else if (j >= length - rise)
            envelope = 0.5f * (1.0f + std::cos(PI * static_cast<float>(j - (length - rise)) / rise_f));
        out.push_back(envelope * amplitude * std::sin(phase_));
        phase_ += timing.phase_step;
        if (phase_ > TWO_PI)
            phase_ -= TWO_PI;
    }
}

void CWEncoder::emit_pattern(const char* pattern, const Timing& timing, std::vector<float>& out)
{
    for (const char* e = pattern; *e; ++e) {
        if (e != pattern)
            append_silence(timing.dit, out);
        if (*e == '.')
            emit_tone(timing.dit, timing, out);
        else if (*e == '-')
            emit_tone(3 * timing.dit, timing, out);
    }
}

void CWEncoder::encode(const char* text, const Config& config, std::vector<float>& out)
{
    const Timing timing(config);
    const MorseTable& table = MorseTable::instance();
    bool after_char = false;
    const char* p = text;
    while (*p) {
        int c = static_cast<unsigned char>(*p);
        if (c == '<') {
            const char* close = std::strchr(p + 1, '>');
            if (close != nullptr) {
                // An unknown name inside brackets is dropped whole, blanks included.
                const char* pattern = find_prosign(p + 1, static_cast<int>(close - (p + 1)));
                if (pattern != nullptr) {
                    if (after_char)
                        append_silence(3 * timing.dit, out);
                    emit_pattern(pattern, timing, out);
                    after_char = true;
                }
                p = close + 1;
                continue;
            }
        }
        ++p;
        if (is_word_break(c)) {
            if (after_char)
                append_silence(7 * timing.dit, out);
            after_char = false;
            continue;
        }
        if (c >= 'a' && c <= 'z')
            c -= 'a' - 'A';
        const char* pattern = table.code(c);
        if (pattern != nullptr) {
            if (after_char)
                append_silence(3 * timing.dit, out);
            emit_pattern(pattern, timing, out);
            after_char = true;
        } else {
            // Longer than a letter gap, shorter than a word gap: the listener
            // hears that something was skipped without a false word break.
            if (after_char)
                append_silence(4 * timing.dit, out);
            after_char = false;
        }
    }
    append_silence(7 * timing.dit, out);
}

}  // namespace dahdit_internal
