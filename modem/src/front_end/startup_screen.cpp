#include "front_end/startup_screen.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace dahdit_internal {

namespace {
constexpr float DAH_DITS = 3.0f;
// Marks that all lie within a factor of two are one class: dits or dahs
// alone do not tell the dit length.
constexpr int TWO_CLASSES = 2;

float squared(float x) { return x * x; }

// Log distance of a mark from the nearer of a dit and a dah of this unit.
float misfit(float mark, float unit)
{
    return std::min(squared(std::log(mark / unit)), squared(std::log(mark / (DAH_DITS * unit))));
}
}  // namespace

void StartupScreen::hold(const HeldEvent& event)
{
    if (size_ == CAPACITY) {
        head_ = (head_ + 1) % CAPACITY;
        --size_;
    }
    events_[static_cast<std::size_t>((head_ + size_) % CAPACITY)] = event;
    ++size_;
    if (found_)
        count_measured(event);
}

void StartupScreen::count_measured(const HeldEvent& e)
{
    if (!measured(e))
        return;
    shortest_ = signal_marks_ == 0 ? e.samples : std::min(shortest_, e.samples);
    longest_ = signal_marks_ == 0 ? e.samples : std::max(longest_, e.samples);
    ++signal_marks_;
}

bool StartupScreen::two_classes() const
{
    return signal_marks_ >= 2 && longest_ >= TWO_CLASSES * shortest_;
}

bool StartupScreen::looked_far_enough() const
{
    const int waited = elapsed_ - found_at_;
    if (at(size_ - 1).kind == HeldEvent::Kind::Idle)
        return true;
    if (!two_classes())
        return waited >= ONE_CLASS_SAMPLES;
    return signal_marks_ >= LOOK_AHEAD_MARKS || waited >= LOOK_AHEAD_SAMPLES;
}

int StartupScreen::one_class_dit_samples() const
{
    // The shortest gap between two signal marks is an element gap, one dit;
    // marks well over it are dahs (M, O), marks near it dits (HI, EE).
    int shortest_gap = 0;
    float log_sum = 0.0f;
    for (int i = 0; i < size_; ++i) {
        const HeldEvent& e = at(i);
        if (measured(e))
            log_sum += std::log(static_cast<float>(e.samples));
        if (e.kind == HeldEvent::Kind::Space && i > 0 && i + 1 < size_ && measured(at(i - 1)) &&
            measured(at(i + 1)) && (shortest_gap == 0 || e.samples < shortest_gap))
            shortest_gap = e.samples;
    }
    if (shortest_gap == 0 || signal_marks_ == 0)
        return 0;
    const float mark = std::exp(log_sum / static_cast<float>(signal_marks_));
    const bool dahs = mark >= TWO_CLASSES * static_cast<float>(shortest_gap);
    return static_cast<int>(std::lround(dahs ? mark / DAH_DITS : mark));
}

int StartupScreen::dit_samples() const
{
    if (!two_classes())
        return one_class_dit_samples();
    std::array<float, CAPACITY> marks{};
    int n = 0;
    for (int i = 0; i < size_; ++i)
        if (measured(at(i)))
            marks[static_cast<std::size_t>(n++)] = static_cast<float>(at(i).samples);

    // Each mark, taken as a dit or as a dah, proposes a unit; the one that
    // leaves all marks nearest a dit or a dah wins.
    float unit = 0.0f;
    float best = std::numeric_limits<float>::infinity();
    for (int i = 0; i < n; ++i) {
        const float mark = marks[static_cast<std::size_t>(i)];
        for (float candidate : {mark, mark / DAH_DITS}) {
            float error = 0.0f;
            for (int j = 0; j < n; ++j)
                error += misfit(marks[static_cast<std::size_t>(j)], candidate);
            if (error < best) {
                best = error;
                unit = candidate;
            }
        }
    }
    // Refined over all marks: the geometric mean of each in units of its class.
    float log_sum = 0.0f;
    for (int j = 0; j < n; ++j) {
        const float mark = marks[static_cast<std::size_t>(j)];
        const bool dah = squared(std::log(mark / (DAH_DITS * unit))) < squared(std::log(mark / unit));
        log_sum += std::log(dah ? mark / DAH_DITS : mark);
    }
    return static_cast<int>(std::lround(std::exp(log_sum / static_cast<float>(n))));
}

}  // namespace dahdit_internal
