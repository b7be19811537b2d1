// The character decision: TimingClassifier::emit_char.
#include "timing/char_scoring.h"
#include "timing/decoded_char.h"
#include "transmit/morse_table.h"
#include "timing/timing_classifier.h"

#include <algorithm>
#include <cstring>

namespace dahdit_internal {

namespace {

constexpr float SHORT_GAP_WEIGHT = 0.35f;  // a gap this light may have split a character
constexpr float MERGED_CONFIDENCE = 0.85f; // a repaired character is never fully trusted
constexpr float DOUBT_CONFIDENCE = 0.35f;  // below this a disagreeing template wins a '?'
constexpr int TEMPLATE_MARKS = 9;          // up to here the dit model is too young to trust
constexpr int RESEED_MARKS = 14;           // up to here each character re-seeds the dit

// Appends `count` elements to a code being assembled.
void append(char* code, int& length, const char* elements, int count)
{
    std::memcpy(code + length, elements, static_cast<size_t>(count));
    length += count;
    code[length] = '\0';
}

}  // namespace

void TimingClassifier::emit_char(float gap_weight)
{
    const int n = element_count;
    if (n == 0)
        return;

    // A light gap after a character split by a too-long gap: if the pieces
    // together spell a character, repair it instead of deciding a new one.
    if (gap_weight < SHORT_GAP_WEIGHT && gap_model && newer.valid) {
        char code[3 * MAX_ELEMENTS + 1];
        int length = 0;
        if (older.valid && older.gap_weight < SHORT_GAP_WEIGHT &&
            newer.gap_weight < SHORT_GAP_WEIGHT &&
            older.element_count + newer.element_count + n <= MAX_ELEMENTS) {
            append(code, length, older.elements, older.element_count);
            append(code, length, newer.elements, newer.element_count);
            append(code, length, elements, n);
            if (const char ch = as_decoded(MorseTable::instance().find_exact(code))) {
                if (on_char)
                    on_char(ch, std::min({MERGED_CONFIDENCE, newer.confidence, older.confidence}));
                newer = PendingSlot{};
                older = PendingSlot{};
                clear_elements();
                return;
            }
        }
        if (newer.element_count + n <= MAX_ELEMENTS) {
            length = 0;
            append(code, length, newer.elements, newer.element_count);
            append(code, length, elements, n);
            if (const char ch = as_decoded(MorseTable::instance().find_exact(code))) {
                newer.ch = ch;
                newer.confidence = std::min(MERGED_CONFIDENCE, newer.confidence);
                std::memcpy(newer.elements, code, static_cast<size_t>(length) + 1);
                newer.element_count = length;
                std::fill(newer.durations_ms, newer.durations_ms + MAX_ELEMENTS, 0.0f);
                clear_elements();
                return;
            }
        }
    }

    release(older);
    older = newer;

    Decision decision{'?', 0.0f, 0.0f};
    const float dit_centre = mark_histogram.short_centre;
    if (mark_histogram.count <= TEMPLATE_MARKS) {
        decision = template_decision(element_durations_ms, n, dit_centre);
    } else {
        if (n >= 2 && gap_model) {
            float dit = dit_centre;
            if (minimum_dit_ms > 0.0f)
                dit = std::max(dit, minimum_dit_ms);
            if (configured_dit_ms > 0.0f)
                dit = std::min(dit, configured_dit_ms);
            decision = dropout_decision(element_durations_ms, element_gaps_ms, n, mark_histogram, dit,
                                        gap_histogram.short_centre);
        } else {
            decision = likelihood_decision(element_durations_ms, n, mark_histogram);
        }
        // A doubtful likelihood that the plain template contradicts is no decision.
        const Decision shape = template_decision(element_durations_ms, n, dit_centre);
        if (shape.ch != decision.ch && decision.confidence < DOUBT_CONFIDENCE)
            decision = Decision{'?', 0.1f, 0.0f};
    }

    if (mark_histogram.count <= RESEED_MARKS) {
        const float unit = best_fit_dit(element_durations_ms, n, dit_centre);
        if (unit > 5.0f && unit < 2000.0f)
            mark_histogram.seed(unit);
    }

    newer.ch = decision.ch;
    newer.confidence = decision.confidence;
    std::memcpy(newer.elements, elements, sizeof elements);
    newer.element_count = n;
    std::memcpy(newer.durations_ms, element_durations_ms, sizeof element_durations_ms);
    newer.gap_weight = gap_weight;
    newer.valid = true;
    clear_elements();
}

}  // namespace dahdit_internal
