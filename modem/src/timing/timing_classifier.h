// Turns mark and space durations into Morse elements and characters.
#pragma once

#include "timing/dit_dah_histogram.h"

#include <functional>

namespace dahdit_internal {

constexpr int MAX_ELEMENTS = 8;  // elements kept for one character

// One decided character waiting to be released; held back so that a later
// fragment can still be merged into it.
struct PendingSlot {
    char ch = 0;                              // decided character
    float confidence = 0.0f;                  // 0..1
    char elements[MAX_ELEMENTS + 1] = {};     // '.'/'-' string it was decided from
    float durations_ms[MAX_ELEMENTS] = {};    // element durations (zero after a merge)
    int element_count = 0;                    // length of elements
    float gap_weight = 1.0f;                  // weight of the gap that ended it
    bool valid = false;                       // slot holds a character
};

// Learns the sender's speed from the durations it is fed and releases
// characters with a two-character delay. Single-threaded; never allocates.
// The state is public so the front end and tests can read (and set up) it.
class TimingClassifier {
public:
    TimingClassifier();

    // An accepted mark: learns it, buffers its element and reports it.
    void on_mark(float duration_ms);
    // A confirmed space: learns gap classes, ends characters and words.
    void on_space(float duration_ms);
    // Decides the character of the buffered elements (see char_decision.cpp).
    void emit_char(float gap_weight);

    // Releases the older then the newer pending slot (when valid and on_char is
    // bound) and empties both; the idle flush uses it.
    void release_pending();

    // Speed lock, given that the caller's lock is armed: when the mark model is
    // learned (20+ marks, converged) applies its speed to the dit limits and
    // returns that WPM; otherwise returns 0 and changes nothing.
    float check_speed_lock();

    // Applies a speed hint at creation: running and configured dit = dit_ms,
    // minimum dit 0.7*dit_ms, mark model seeded when dit_ms < 2000.
    void apply_speed_hint(float dit_ms);

    // Forgets everything learned except the dit limits and the running estimate.
    void clear();
    // Squelch close and reset: clear(), then the running estimate restarts
    // from the configured dit (re-seeding the mark model), or -1 without one.
    void clear_and_reseed();
    // Speed rescan: clear(), running estimate -1, configured dit 0.
    void rescan();

    // The dit length the gap thresholds are scaled by, ms.
    float current_dit() const;

    // Read by the front end.
    int mark_count() const { return mark_histogram.count; }
    float dit_centre() const { return mark_histogram.short_centre; }
    float dah_centre() const { return mark_histogram.long_centre; }
    float mark_boundary() const { return mark_histogram.boundary; }
    bool mark_converged() const { return mark_histogram.converged; }
    float gap_boundary() const { return gap_histogram.boundary; }

    DitDahHistogram mark_histogram;  // dits vs dahs, 5..2000 ms
    DitDahHistogram word_histogram;  // letter vs word gaps, 100..8000 ms
    DitDahHistogram gap_histogram;   // element vs letter gaps, 5..1000 ms
    bool gap_model = false;          // gap_histogram's boundary is trusted
    char elements[MAX_ELEMENTS + 1] = {};          // provisional '.'/'-' labels
    float element_durations_ms[MAX_ELEMENTS] = {}; // measured mark durations
    float element_gaps_ms[MAX_ELEMENTS] = {};      // entry i: gap after element i
    int element_count = 0;           // elements buffered, 0..8
    float running_dit_ms = -1.0f;    // running dit estimate, -1 = none
    float first_long_gap_ms = -1.0f; // first letter/word gap, -1 = none
    bool word_model = false;         // word_histogram's boundary is trusted
    float minimum_dit_ms = 0.0f;     // lower dit limit, 0 = none
    float configured_dit_ms = 0.0f;  // upper dit limit from a hint or lock, 0 = none
    bool follow_speed_turns = false; // the marks stand clear enough of the noise to follow a turned keyer
    float recent_dit_ms = -1.0f;     // the dit the last few marks show, -1 = none
    int off_speed_marks = 0;         // marks in a row whose recent dit is off the model's

    std::function<void(char ch, float confidence)> on_char;  // decided characters, ' ' for a word gap
    std::function<void(bool is_mark, float duration_ms, float confidence)> on_element;  // element trace

    PendingSlot newer;  // decided by the last emit_char
    PendingSlot older;  // released by the next emit_char

private:
    void clear_elements();
    void release(const PendingSlot& slot);
    float letter_gap_threshold(float dit_ms) const;
    float word_gap_threshold(float dit_ms) const;
    void learn_word_spacing(float gap_ms, float dit_ms);
    void follow_speed(float duration_ms);
};

}  // namespace dahdit_internal
