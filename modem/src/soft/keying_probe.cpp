#include "soft/keying_probe.h"

#include <algorithm>
#include <cmath>

namespace dahdit_internal {

namespace {
constexpr float TINY = 1e-20f;
// Key-down needs this much over the noise at least; between that and the
// peak the threshold sits half way in decibels, so a sender 10 dB weaker or
// stronger than the last keys as well.
constexpr float KEY_NOISE = 8.0f;
// An average of more powers spreads less, so it keys nearer the noise; but
// the baseband noise is narrow and its powers change only over several
// sub-frames.
constexpr float NOISE_LOOKS = 8.0f;
constexpr float CLEAN_FLOOR = 0.1f;  // of the peak: the baseband filter rings on a strong tone
constexpr float RELEASE = 0.6f;       // of the threshold: hysteresis
constexpr int DEBOUNCE = 2;           // sub-frames a change must hold for
// The noise is the 10 % quantile of the powers over the last two seconds,
// whatever is keyed: it does not wait for key-up, which needs the noise to
// be known, and the gaps of any Morse text fill more than a tenth of it.
constexpr float LOW_Q_TO_MEAN = 9.4912215f;  // 1 / -ln(1 - 0.1)
constexpr int NOISE_EVERY = 4;    // sub-frames per power kept
constexpr int NOISE_UPDATE = 16;  // powers kept between updates
constexpr int NOISE_LEAST = 8;    // powers kept before the first estimate
constexpr float LONGEST_GAP_MS = 1500.0f;  // longer is a pause, not part of the text
// Fit: each element costs its distance in log length to the nearest of one
// and three dits (a gap may also be a word gap), capped so a noise blip
// cannot rule the fit. A dah or a letter gap costs a little more than a dit
// or an element gap, so an H is not read as four Ts at a third the speed.
constexpr float ELEMENT_COST_CAP = 0.7f;
constexpr float THREE_DIT_COST = 0.05f;
constexpr float WORD_GAP_DITS = 5.0f;
constexpr float FIT_STEP = 1.03f;
constexpr float REFINE_COST = 0.3f;
constexpr float MAX_FIT_COST = 0.15f;  // per element
constexpr float MAX_BIAS = 0.4f;      // of a dit
constexpr int LETTERS_MARKS = 4;
// Key-down power over the noise's of a signal the probe times well, in the
// narrowest window about -3 dB in 2500 Hz: noise keyed as marks peaks at
// about half that. Wider windows average the noise down with the threshold.
constexpr float CLEAR_SIGNAL = 16.0f;
constexpr float NO_ELEMENT_GAP_COST = 0.2f;  // per element
constexpr float BOUND_MARGIN = 1.05f;
// Marks must be this many windows long for the power average to time them.
constexpr float WINDOWS_PER_DIT = 3.0f;

// std::lower_bound without its branches, which on noise powers go either
// way at random and cost more than the search.
float* lower_bound_of(float* first, int count, float value)
{
    if (count == 0)
        return first;
    while (count > 1) {
        const int half = count / 2;
        first = first[half] < value ? first + half : first;
        count -= half;
    }
    return first + (*first < value ? 1 : 0);
}

float cost_of(bool mark, float dits, int& units)
{
    const float one = std::fabs(std::log(dits));
    const float three = std::fabs(std::log(dits / 3.0f)) + THREE_DIT_COST;
    units = one <= three ? 1 : 3;
    float cost = std::min(one, three);
    if (!mark && dits > WORD_GAP_DITS) {
        units = 0;
        cost = THREE_DIT_COST;
    }
    return std::min(cost, ELEMENT_COST_CAP);
}
}  // namespace

KeyingProbe::KeyingProbe(float subframe_ms, float shortest_dit_ms, float longest_dit_ms, int averaged)
    : subframe_ms_(subframe_ms),
      shortest_dit_ms_(std::max(shortest_dit_ms,
                                WINDOWS_PER_DIT * subframe_ms * static_cast<float>(SMOOTHING + std::clamp(averaged, 1, MAX_AVERAGED) - 1))),
      longest_dit_ms_(std::max(longest_dit_ms, shortest_dit_ms_)),
      averaged_(std::clamp(averaged, 1, MAX_AVERAGED)),
      key_noise_(1.0f + (KEY_NOISE - 1.0f) / std::sqrt(1.0f + static_cast<float>(averaged_) / NOISE_LOOKS)),
      clear_signal_(CLEAR_SIGNAL * key_noise_ / KEY_NOISE)
{
    reset();
}

void KeyingProbe::reset()
{
    std::fill(std::begin(recent_), std::end(recent_), std::complex<float>{0.0f, 0.0f});
    previous_ = {0.0f, 0.0f};
    std::fill(std::begin(powers_), std::end(powers_), 0.0f);
    std::fill(std::begin(partial_sums_), std::end(partial_sums_), 0.0f);
    power_slot_ = 0;
    count_ = 0;
    kept_ = 0;
    noise_ = 0.0f;
    start();
}

void KeyingProbe::start()
{
    peak_ = 0.0f;
    key_down_ = false;
    run_ = 0;
    against_ = 0;
    mark_peak_ = 0.0f;
    forget_elements();
}

void KeyingProbe::forget_elements()
{
    // A mark in progress is the first of the new count.
    started_ = key_down_;
    marks_ = 0;
    marks_peak_ = 0.0f;
    elements_ = 0;
    dit_ms_ = 0.0f;
    fit_cost_ = 0.0f;
    key_down_power_ = 0.0;
    key_down_subframes_ = 0;
    phase_steps_ = {0.0f, 0.0f};
}

void KeyingProbe::subframe(std::complex<float> x)
{
    recent_[count_ % SMOOTHING] = x;
    std::complex<float> sum{0.0f, 0.0f};
    for (const std::complex<float>& r : recent_)
        sum += r;
    powers_[power_slot_] = std::norm(sum);
    // Summed afresh in order: a running sum would keep the rounding of a
    // strong mark through the noise after it. The partial sums before the
    // slot just written are as they were, so the sum resumes from there.
    float power_sum = power_slot_ > 0 ? partial_sums_[power_slot_ - 1] : 0.0f;
    for (int k = power_slot_; k < averaged_; ++k) {
        power_sum += powers_[k];
        partial_sums_[k] = power_sum;
    }
    power_slot_ = power_slot_ + 1 < averaged_ ? power_slot_ + 1 : 0;
    const float power = power_sum / static_cast<float>(averaged_);
    // Digital silence is no noise.
    if (count_ % NOISE_EVERY == 0 && power > TINY)
        keep_noise(power);
    const float noise = LOW_Q_TO_MEAN * noise_;
    peak_ = std::max(peak_, power);
    const float against_peak = std::max(std::sqrt(noise * peak_), CLEAN_FLOOR * peak_);
    const float threshold = std::max({key_noise_ * noise, against_peak, TINY});
    // Marks that would not key against a tone this strong were noise (in a
    // pause of digital silence, the filters' faint tail): timed with the
    // tone's elements they ruin the fit, so the count starts again here. A
    // noise estimate that rises over the marks tells nothing of the kind.
    if (elements_ > 0 && marks_peak_ < against_peak)
        forget_elements();
    // Nothing keys before the noise is known.
    const bool above = kept_ >= NOISE_LEAST && power > (key_down_ ? RELEASE * threshold : threshold);
    if (above == key_down_) {
        against_ = 0;
        ++run_;
    } else if (++against_ >= DEBOUNCE) {
        if (started_)
            element(key_down_, run_);
        mark_peak_ = 0.0f;
        started_ = started_ || above;
        key_down_ = above;
        run_ = against_;
        against_ = 0;
    }
    if (key_down_)
        mark_peak_ = std::max(mark_peak_, power);
    if (key_down_ && above && started_) {
        phase_steps_ += x * std::conj(previous_);
        key_down_power_ += static_cast<double>(power);
        ++key_down_subframes_;
    }
    previous_ = x;
    ++count_;
}

void KeyingProbe::keep_noise(float power)
{
    const int n = std::min(kept_ + 1, NOISE_KEPT);
    float* sorted = sorted_powers_;
    if (kept_ < NOISE_KEPT) {
        float* to = lower_bound_of(sorted, kept_, power);
        std::copy_backward(to, sorted + kept_, sorted + kept_ + 1);
        *to = power;
    } else {
        // The oldest power leaves as the new one takes its place.
        float* from = lower_bound_of(sorted, n, noise_powers_[kept_ % NOISE_KEPT]);
        float* to = lower_bound_of(sorted, n, power);
        if (to > from) {
            std::copy(from + 1, to, from);
            *(to - 1) = power;
        } else {
            std::copy_backward(to, from, from + 1);
            *to = power;
        }
    }
    noise_powers_[kept_ % NOISE_KEPT] = power;
    ++kept_;
    if (kept_ < NOISE_LEAST || kept_ % NOISE_UPDATE != 0)
        return;
    noise_ = sorted[n / 10];
}

void KeyingProbe::element(bool mark, int subframes)
{
    const float ms = static_cast<float>(subframes) * subframe_ms_;
    if (mark) {
        ++marks_;
        marks_peak_ = std::max(marks_peak_, mark_peak_);
    }
    if ((!mark && ms > LONGEST_GAP_MS) || elements_ >= MAX_ELEMENTS)
        return;
    element_ms_[elements_] = ms;
    element_mark_[elements_] = mark;
    ++elements_;
    fit();
}

float KeyingProbe::cost_at(float dit_ms, float& bias_ms) const
{
    // The threshold (and a heavy or light keyer) lengthens marks and
    // shortens gaps by the same time: one pass to learn it from the dits
    // and element gaps, whose lengths it changes the most, one to score.
    float shift = 0.0f;
    int counted = 0;
    for (int k = 0; k < elements_; ++k) {
        int units = 0;
        cost_of(element_mark_[k], element_ms_[k] / dit_ms, units);
        if (units != 1)
            continue;
        const float error = element_ms_[k] - static_cast<float>(units) * dit_ms;
        shift += element_mark_[k] ? error : -error;
        ++counted;
    }
    bias_ms = counted > 0 ? std::clamp(shift / static_cast<float>(counted), -MAX_BIAS * dit_ms, MAX_BIAS * dit_ms) : 0.0f;
    float cost = 0.0f;
    int element_gaps = 0;
    for (int k = 0; k < elements_; ++k) {
        int units = 0;
        const float ms = element_ms_[k] + (element_mark_[k] ? -bias_ms : bias_ms);
        cost += cost_of(element_mark_[k], std::max(ms, 1.0f) / dit_ms, units);
        element_gaps += !element_mark_[k] && units == 1 ? 1 : 0;
    }
    // Read at a third of the speed, every dit is a dah and every element
    // gap a letter gap; text of only Es and Ts is rare, so a reading of
    // several marks without a single element gap counts as a poor one.
    if (marks_ >= LETTERS_MARKS && element_gaps == 0)
        cost += NO_ELEMENT_GAP_COST * static_cast<float>(elements_);
    return elements_ > 0 ? cost / static_cast<float>(elements_) : 0.0f;
}

float KeyingProbe::cost_at(float dit_ms) const
{
    float bias_ms = 0.0f;
    return cost_at(dit_ms, bias_ms);
}

void KeyingProbe::fit()
{
    float best_dit = shortest_dit_ms_;
    float best_cost = 1e30f;
    for (float dit = shortest_dit_ms_; dit <= longest_dit_ms_; dit *= FIT_STEP) {
        const float cost = cost_at(dit);
        if (cost < best_cost) {
            best_cost = cost;
            best_dit = dit;
        }
    }
    fit_cost_ = best_cost;
    // The grid's step is coarse: the elements that fit it well give the dit.
    float bias_ms = 0.0f;
    cost_at(best_dit, bias_ms);
    float sum = 0.0f;
    float count = 0.0f;
    for (int k = 0; k < elements_; ++k) {
        int units = 0;
        const float ms = element_ms_[k] + (element_mark_[k] ? -bias_ms : bias_ms);
        if (cost_of(element_mark_[k], ms / best_dit, units) < REFINE_COST && units > 0) {
            sum += ms;
            count += static_cast<float>(units);
        }
    }
    dit_ms_ = count > 0.0f ? std::clamp(sum / count, shortest_dit_ms_, longest_dit_ms_) : best_dit;
}

bool KeyingProbe::fits() const
{
    // Noise keyed as marks fits no speed well, or only the shortest dit;
    // a weak sender's marks are split by the noise and fit a speed too fast.
    const bool clear = signal_power() >= clear_signal_ * LOW_Q_TO_MEAN * noise_;
    return elements_ > 0 && clear && fit_cost_ <= MAX_FIT_COST && dit_ms_ > BOUND_MARGIN * shortest_dit_ms_;
}

float KeyingProbe::signal_power() const
{
    if (key_down_subframes_ == 0)
        return 0.0f;
    const float key_down = static_cast<float>(key_down_power_ / key_down_subframes_);
    return std::max(0.0f, key_down - LOW_Q_TO_MEAN * noise_);
}

float KeyingProbe::offset_hz() const
{
    if (std::norm(phase_steps_) <= 0.0f)
        return 0.0f;
    return std::arg(phase_steps_) * 1000.0f / (6.2831853f * subframe_ms_);
}


}  // namespace dahdit_internal
