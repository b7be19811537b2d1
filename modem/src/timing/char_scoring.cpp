#include "timing/char_scoring.h"

#include "timing/decoded_char.h"
#include "transmit/morse_table.h"
#include "timing/timing_classifier.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace dahdit_internal {

namespace {

constexpr float LN3 = 1.0986123f;
constexpr float NO_SCORE = -1e30f;
constexpr float MIN_DURATION_MS = 0.1f;    // keeps logarithms finite
constexpr float TEMPLATE_MAX_SCORE = 6.0f; // a worse fit is no character at all
constexpr float LENGTH_OFF_BY_ONE = 1.5f;  // template cost of a code one element off
constexpr float MISSING_ELEMENT = 2.25f;   // template cost per measured element left over
constexpr float LENGTH_PENALTY = 2.5f;     // log-likelihood cost of a length mismatch
constexpr float MIN_PROBABILITY = 1e-4f;
constexpr float NO_RUNNER_UP_CONFIDENCE = 0.9640276f;  // tanh(2)
// A gap of half the measured element gap is even odds for a drop-out; at
// the normal gap the odds are about 1:65.
constexpr float DROPOUT_CENTRE = 0.5f;
constexpr float DROPOUT_SPREAD = 0.12f;
constexpr float DROPOUT_GAP_CAP = 1.7f;

struct Candidate {
    char ch;
    int length;
    const char* code;
};

// The decodable characters in ascending order, so ties go to the lower code.
struct Candidates {
    Candidate rows[128];
    int size = 0;
};

const Candidates& candidates()
{
    static const Candidates table = [] {
        Candidates c{};
        const MorseTable& morse = MorseTable::instance();
        for (int ch = 33; ch < 128; ++ch)
            if (morse.is_candidate(ch)) {
                const char* code = morse.code(ch);
                c.rows[c.size++] = {as_decoded(static_cast<char>(ch)), static_cast<int>(std::strlen(code)), code};
            }
        return c;
    }();
    return table;
}

float log_weight(char element) { return element == '-' ? LN3 : 0.0f; }

// Squared log-error of the first `count` durations against the code at its
// best-fitting dit length, which is returned through log_unit.
float fit_code(const float* log_durations, int count, const char* code, float& log_unit)
{
    float sum = 0.0f;
    for (int i = 0; i < count; ++i)
        sum += log_durations[i] - log_weight(code[i]);
    log_unit = std::log(std::max(MIN_DURATION_MS, std::exp(sum / static_cast<float>(count))));
    float err = 0.0f;
    for (int i = 0; i < count; ++i) {
        const float r = log_durations[i] - log_weight(code[i]) - log_unit;
        err += r * r;
    }
    return err;
}

void log_durations_of(const float* durations_ms, int count, float* out)
{
    for (int i = 0; i < count; ++i)
        out[i] = std::log(std::max(MIN_DURATION_MS, durations_ms[i]));
}

float template_dit(float dit_centre_ms) { return dit_centre_ms < 1.0f ? 60.0f : dit_centre_ms; }

}  // namespace

Decision template_decision(const float* durations_ms, int count, float dit_centre_ms)
{
    float log_d[MAX_ELEMENTS];
    log_durations_of(durations_ms, count, log_d);
    const float log_u = std::log(template_dit(dit_centre_ms));

    Decision best{'?', 0.85f, 0.0f};
    float best_score = TEMPLATE_MAX_SCORE;
    const Candidates& table = candidates();
    for (int c = 0; c < table.size; ++c) {
        const Candidate& cand = table.rows[c];
        if (std::abs(cand.length - count) > 1)
            continue;
        float log_unit;
        const int k = std::min(cand.length, count);
        float err = fit_code(log_d, k, cand.code, log_unit);
        const float drift = log_unit - log_u;
        err += drift * drift;
        if (cand.length != count)
            err += LENGTH_OFF_BY_ONE;
        if (count > cand.length)
            err += MISSING_ELEMENT * static_cast<float>(count - cand.length);
        const float score = std::sqrt(err);
        if (score < best_score) {
            best_score = score;
            best.ch = cand.ch;
        }
    }
    best.score = best_score;
    return best;
}

Decision likelihood_decision(const float* durations_ms, int count, const DitDahHistogram& marks)
{
    const float ratio = std::max(1.01f, marks.long_centre / std::max(1.0f, marks.short_centre));
    const float slope = std::min(4.0f, std::max(0.5f, 2.0f * std::log(ratio) / LN3));

    float log_dit[MAX_ELEMENTS];
    float log_dah[MAX_ELEMENTS];
    for (int i = 0; i < count; ++i) {
        const float ln_ratio = std::log(marks.boundary / std::max(MIN_DURATION_MS, durations_ms[i]));
        const float p_dit = (1.0f + std::tanh(slope * ln_ratio)) / 2.0f;
        log_dit[i] = std::log(std::max(MIN_PROBABILITY, p_dit));
        log_dah[i] = std::log(std::max(MIN_PROBABILITY, 1.0f - p_dit));
    }

    Decision best{'?', 0.0f, NO_SCORE};
    float runner_up = NO_SCORE;
    const Candidates& table = candidates();
    for (int c = 0; c < table.size; ++c) {
        const Candidate& cand = table.rows[c];
        const int missing = count - cand.length;  // measured elements the code lacks
        if (missing < -1 || missing > 1)
            continue;
        float score = missing == 0 ? 0.0f : -LENGTH_PENALTY;
        if (missing > 0)
            score -= LENGTH_PENALTY * static_cast<float>(missing);
        const int k = std::min(cand.length, count);
        for (int i = 0; i < k; ++i)
            score += cand.code[i] == '.' ? log_dit[i] : log_dah[i];
        if (score > best.score) {
            runner_up = best.score;
            best.score = score;
            best.ch = cand.ch;
        } else {
            runner_up = std::max(runner_up, score);
        }
    }
    best.confidence = runner_up > -1e29f ? std::tanh((best.score - runner_up) / 2.0f)
                                         : NO_RUNNER_UP_CONFIDENCE;
    return best;
}

Decision dropout_decision(const float* durations_ms, const float* gaps_ms, int count,
                          const DitDahHistogram& marks, float dit_ms, float element_gap_ms)
{
    const float u = std::max(1.0f, dit_ms);
    // A drop-out is a gap well under this sender's normal one. The reference
    // never exceeds DROPOUT_GAP_CAP dits: an element gap that long is not
    // measured right, and half of it would take real gaps for drop-outs.
    const float gap = std::min(DROPOUT_GAP_CAP * u, std::max(1.0f, element_gap_ms));
    const float centre = DROPOUT_CENTRE * gap;
    const float spread = std::max(1.0f, DROPOUT_SPREAD * gap);

    // Per gap: log-probability that it is a drop-out (join) or a real gap (keep).
    float log_join[MAX_ELEMENTS];
    float log_keep[MAX_ELEMENTS];
    for (int i = 0; i + 1 < count; ++i) {
        float q = 1.0f / (1.0f + std::exp((gaps_ms[i] - centre) / spread));
        q = std::min(0.9999f, std::max(1e-4f, q));
        log_join[i] = std::log(q);
        log_keep[i] = std::log(1.0f - q);
        // A join next to a fragment shorter than half a dit is itself suspect.
        if (durations_ms[i] < 0.5f * u || durations_ms[i + 1] < 0.5f * u)
            log_join[i] -= 2.0f;
        log_join[i] -= 0.4f;
    }

    Decision best{'?', 0.0f, NO_SCORE};
    const unsigned masks = 1u << (count - 1);
    for (unsigned mask = 0; mask < masks; ++mask) {
        float merged[MAX_ELEMENTS];
        int merged_count = 1;
        merged[0] = durations_ms[0];
        float gap_score = 0.0f;
        for (int i = 0; i + 1 < count; ++i) {
            if (mask & (1u << i)) {
                gap_score += log_join[i];
                merged[merged_count - 1] += gaps_ms[i] + durations_ms[i + 1];
            } else {
                gap_score += log_keep[i];
                merged[merged_count++] = durations_ms[i + 1];
            }
        }
        const Decision d = likelihood_decision(merged, merged_count, marks);
        const float total = d.score + gap_score;
        if (total > best.score)
            best = Decision{d.ch, d.confidence, total};
    }
    return best;
}

float best_fit_dit(const float* durations_ms, int count, float dit_centre_ms)
{
    float log_d[MAX_ELEMENTS];
    log_durations_of(durations_ms, count, log_d);
    const float u = template_dit(dit_centre_ms);
    const float log_u = std::log(u);

    float best_err = 1e30f;
    float best_unit = u;
    const Candidates& table = candidates();
    for (int c = 0; c < table.size; ++c) {
        const Candidate& cand = table.rows[c];
        if (cand.length != count)
            continue;
        float log_unit;
        const float shape_err = fit_code(log_d, count, cand.code, log_unit);
        const float drift = log_unit - log_u;
        const float err = drift * drift + shape_err;
        if (err < best_err) {
            best_err = err;
            best_unit = std::exp(log_unit);
        }
    }
    return best_unit;
}

}  // namespace dahdit_internal
