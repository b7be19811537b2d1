#include "timing/timing_classifier.h"

#include <algorithm>
#include <cmath>

namespace dahdit_internal {

namespace {
constexpr float LN2 = 0.6931472f;
constexpr int RUNNING_DIT_MARKS = 19;   // up to here the running estimate beats the histogram
constexpr int SEED_MARKS = 14;          // up to here the running estimate re-seeds the model
constexpr int LEARNED_MARKS = 20;       // marks needed before the speed lock trusts the model
constexpr int GAP_MODEL_GAPS = 20;      // gaps needed before the gap boundary is trusted
constexpr float UNLEARNED_WORD_DITS = 4.0f;  // word threshold before word spacing is learned
// Least factor between the two classes of each histogram. Weighted keying
// (marks longer, gaps as much shorter) brings dahs down to 2.3-2.4 times the
// dit mark. The gap histograms keep wider limits: closer splits of the gaps
// fit the broken gaps of noise at low SNR.
constexpr float DIT_DAH_SEPARATION = 2.0f;
constexpr float ELEMENT_GAP_SEPARATION = 2.42f;
constexpr float WORD_GAP_SEPARATION = 2.08f;
constexpr float LETTER_GAP_AGREEMENT = 0.15f;  // gap classes that fit the marks this well
constexpr float FOLLOW_SHORTER = 0.75f; // the estimate drops at most 25 % per mark
constexpr float FOLLOW_LONGER = 1.001f; // and rises at most 0.1 % per mark
// A sender who turns his keyer keys every element that much faster or
// slower at once; the decaying histograms would take some forty marks to
// follow, and meanwhile the gap model reads his letter gaps as element gaps
// (RUNNING -> RUCFG). A change this large that the last marks hold is taken
// at once; a hand sender's spread averages out over them. In noise the
// recent marks wander as far, so only a clear signal is followed so.
constexpr float RECENT_DIT_FOLLOW = 0.25f;  // about the last four marks
constexpr float SPEED_TURNED = 1.25f;
constexpr int SPEED_TURNED_MARKS = 8;
}  // namespace

TimingClassifier::TimingClassifier()
    : mark_histogram(5.0f, 2000.0f, 60.0f, 180.0f, DIT_DAH_SEPARATION),
      word_histogram(100.0f, 8000.0f, 300.0f, 700.0f, WORD_GAP_SEPARATION),
      gap_histogram(5.0f, 1000.0f, 60.0f, 200.0f, ELEMENT_GAP_SEPARATION)
{
}

float TimingClassifier::current_dit() const
{
    float dit = (mark_histogram.count <= RUNNING_DIT_MARKS && running_dit_ms > 0.0f)
                    ? running_dit_ms
                    : mark_histogram.short_centre;
    if (minimum_dit_ms > 0.0f)
        dit = std::max(dit, minimum_dit_ms);
    if (configured_dit_ms > 0.0f)
        dit = std::min(dit, configured_dit_ms);
    return dit;
}

void TimingClassifier::on_mark(float duration_ms)
{
    const float boundary_before = mark_histogram.boundary;
    mark_histogram.add(duration_ms);

    if (running_dit_ms <= 0.0f)
        running_dit_ms = duration_ms;
    else
        running_dit_ms = std::min(std::max(FOLLOW_SHORTER * running_dit_ms, duration_ms),
                                  FOLLOW_LONGER * running_dit_ms);
    if (minimum_dit_ms > 0.0f)
        running_dit_ms = std::max(running_dit_ms, minimum_dit_ms);

    if (mark_histogram.count <= SEED_MARKS && running_dit_ms > 5.0f && running_dit_ms < 2000.0f)
        mark_histogram.seed(running_dit_ms);

    follow_speed(duration_ms);

    if (element_count < MAX_ELEMENTS) {
        elements[element_count] = duration_ms < boundary_before ? '.' : '-';
        element_durations_ms[element_count] = duration_ms;
        ++element_count;
    }

    if (on_element) {
        // Distance from the boundary in octaves: a mark on the boundary is a coin toss.
        const float octaves = std::fabs(std::log(duration_ms / boundary_before)) / LN2;
        on_element(true, duration_ms, std::min(1.0f, octaves));
    }
}

void TimingClassifier::on_space(float duration_ms)
{
    const float dit = current_dit();
    if (on_element)
        on_element(false, duration_ms, 0.5f);

    const float word_threshold = word_gap_threshold(dit);
    const float lowest_gap = minimum_dit_ms > 0.0f ? 0.4f * minimum_dit_ms : 12.0f;

    if (mark_histogram.count > 0 && duration_ms >= lowest_gap && duration_ms < word_threshold) {
        if (gap_histogram.count == 0) {
            const float seed = std::max(5.0f, dit);
            if (seed > 5.0f && seed < 1000.0f)
                gap_histogram.seed(seed);
        }
        gap_histogram.add(duration_ms);
        if (!gap_model && gap_histogram.count >= GAP_MODEL_GAPS &&
            gap_histogram.long_centre > 1.5f * gap_histogram.short_centre)
            gap_model = true;
    }

    const float letter_threshold = letter_gap_threshold(dit);
    if (duration_ms < letter_threshold) {
        if (element_count >= 1 && element_count < MAX_ELEMENTS)
            element_gaps_ms[element_count - 1] = duration_ms;
        return;
    }

    learn_word_spacing(duration_ms, dit);

    // How far the gap stands above the letter threshold, on the scale of the
    // two dits up to the unlearned word threshold. A learned word threshold
    // lies higher, often past five dits, and on its scale an ordinary
    // three-dit letter gap would weigh so little that the two letters it
    // separates are merged into one character (T E -> N).
    const float weight_scale = std::min(word_threshold, UNLEARNED_WORD_DITS * dit);
    const float weight = (duration_ms - letter_threshold) /
                         std::max(1.0f, weight_scale - letter_threshold);
    emit_char(std::min(1.0f, std::max(0.0f, weight)));

    if (duration_ms < word_threshold)
        return;
    if (!on_char) {
        newer = PendingSlot{};
        older = PendingSlot{};
        return;
    }
    release_pending();
    on_char(' ', 1.0f);
}

void TimingClassifier::follow_speed(float duration_ms)
{
    // Told by the nearer centre, not the boundary: a clean sender's boundary
    // sits at 1.5 dits, and one who slows by more has every dit past it.
    const bool dah = duration_ms * duration_ms > mark_histogram.short_centre * mark_histogram.long_centre;
    const float dit_ms = dah ? duration_ms / 3.0f : duration_ms;
    recent_dit_ms = recent_dit_ms > 0.0f ? recent_dit_ms + RECENT_DIT_FOLLOW * (dit_ms - recent_dit_ms) : dit_ms;
    if (!follow_speed_turns || mark_histogram.count < LEARNED_MARKS || !mark_histogram.converged || !gap_model) {
        off_speed_marks = 0;
        return;
    }
    const float ratio = recent_dit_ms / mark_histogram.short_centre;
    off_speed_marks = ratio > SPEED_TURNED || ratio < 1.0f / SPEED_TURNED ? off_speed_marks + 1 : 0;
    if (off_speed_marks < SPEED_TURNED_MARKS)
        return;
    off_speed_marks = 0;
    mark_histogram.scale(ratio);
    gap_histogram.scale(ratio);
    word_histogram.scale(ratio);
    running_dit_ms *= ratio;
}

float TimingClassifier::letter_gap_threshold(float dit_ms) const
{
    if (gap_model)
        return gap_histogram.boundary;
    // Two dits: a dit mark and an element gap. Weighted keying moves time
    // from every gap to the mark before it, so twice the mark dit can pass
    // the letter gap; the element gap the gaps show corrects it, once the two
    // gap classes fit the marks (a letter gap is a dit mark and two element
    // gaps long, whatever the weighting) and are not noise.
    if (gap_histogram.converged) {
        const float element_gap = gap_histogram.short_centre;
        const float letter_gap = dit_ms + 2.0f * element_gap;
        if (std::fabs(gap_histogram.long_centre - letter_gap) < LETTER_GAP_AGREEMENT * letter_gap)
            return dit_ms + element_gap;
    }
    return 2.0f * dit_ms;
}

float TimingClassifier::word_gap_threshold(float dit_ms) const
{
    const float unlearned = UNLEARNED_WORD_DITS * dit_ms;
    // Below four dits a learned boundary comes from noise, not from words.
    return word_model ? std::max(word_histogram.boundary, unlearned) : unlearned;
}

void TimingClassifier::learn_word_spacing(float gap_ms, float dit_ms)
{
    if (!word_model) {
        if (first_long_gap_ms > 0.0f) {
            const float longer = std::max(first_long_gap_ms, gap_ms);
            const float shorter = std::min(first_long_gap_ms, gap_ms);
            // The word model is only trusted together with a seed: without one its
            // boundary is a default that fast letter gaps (below 100 ms) never
            // calibrate, and word spaces would stop.
            if (0.6f * longer > shorter && shorter > 2.0f * dit_ms && shorter > 100.0f && shorter < 8000.0f) {
                word_model = true;
                word_histogram.seed(shorter);
                // Halfway (in log) between the letter gap and the word gap that
                // started the model, when that is below two letter gaps: hand-sent
                // word gaps often fall short of two letter gaps.
                word_histogram.boundary = std::min(word_histogram.boundary, std::sqrt(shorter * longer));
            }
        }
        // Two letter gaps (or two word gaps) in a row tell nothing: the next
        // long gap is compared with this one, until a pair differs.
        first_long_gap_ms = word_model ? -1.0f : gap_ms;
    }
    word_histogram.add(gap_ms);
}

void TimingClassifier::release(const PendingSlot& slot)
{
    if (slot.valid && on_char)
        on_char(slot.ch, slot.confidence);
}

void TimingClassifier::release_pending()
{
    release(older);
    release(newer);
    older = PendingSlot{};
    newer = PendingSlot{};
}

float TimingClassifier::check_speed_lock()
{
    if (mark_histogram.count < LEARNED_MARKS || !mark_histogram.converged)
        return 0.0f;
    const float wpm = 1200.0f / std::max(1.0f, mark_histogram.short_centre);
    if (!(wpm > 0.0f))
        return 0.0f;
    running_dit_ms = configured_dit_ms = 1200.0f / wpm;
    minimum_dit_ms = 0.7f * configured_dit_ms;
    return wpm;
}

void TimingClassifier::apply_speed_hint(float dit_ms)
{
    running_dit_ms = configured_dit_ms = dit_ms;
    minimum_dit_ms = 0.7f * dit_ms;
    if (dit_ms < 2000.0f)
        mark_histogram.seed(dit_ms);
}

void TimingClassifier::clear_elements()
{
    std::fill(elements, elements + MAX_ELEMENTS + 1, '\0');
    std::fill(element_durations_ms, element_durations_ms + MAX_ELEMENTS, 0.0f);
    std::fill(element_gaps_ms, element_gaps_ms + MAX_ELEMENTS, 0.0f);
    element_count = 0;
}

void TimingClassifier::clear()
{
    clear_elements();
    recent_dit_ms = -1.0f;
    off_speed_marks = 0;
    newer = PendingSlot{};
    older = PendingSlot{};
    gap_model = false;
    word_model = false;
    first_long_gap_ms = -1.0f;
    mark_histogram.clear();
    word_histogram.clear();
    gap_histogram.clear();
}

void TimingClassifier::clear_and_reseed()
{
    clear();
    if (configured_dit_ms > 0.0f) {
        running_dit_ms = configured_dit_ms;
        if (running_dit_ms > 5.0f && running_dit_ms < 2000.0f)
            mark_histogram.seed(running_dit_ms);
    } else {
        running_dit_ms = -1.0f;
    }
}

void TimingClassifier::rescan()
{
    clear();
    running_dit_ms = -1.0f;
    configured_dit_ms = 0.0f;
}

}  // namespace dahdit_internal
