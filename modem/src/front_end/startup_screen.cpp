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

// Within this ratio of a dit or a dah, a mark is read right by that model:
// a sender 1.5 times as fast keys dits and dahs outside it, so his marks
// cannot pass for the last sender's.
constexpr float FIT_RATIO = 1.4f;
constexpr float BURST_DITS = 0.5f;
constexpr float BURST_SPACE_DITS = 1.5f;
// A fade shortens a mark or two out of the tolerance (it never lengthens
// one: the key-down starts later and ends sooner); a sender of another
// speed keys most of his outside it.
constexpr int MISFITS_PER_FIT = 3;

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

bool StartupScreen::marks_fit(float dit, float dah) const
{
    const float tolerance = squared(std::log(FIT_RATIO));
    // The model drops a mark under half its dit after a long space as a
    // burst of noise (or the clipped start of a fade's first mark).
    const auto counts = [&](const HeldEvent& e) {
        return measured(e) && !(e.samples < BURST_DITS * dit && e.prev_space > BURST_SPACE_DITS * dit);
    };
    int fitting = 0;
    int misfits = 0;
    bool dits = false;
    bool dahs = false;
    int shortest_gap = 0;
    for (int i = 0; i < size_; ++i) {
        const HeldEvent& e = at(i);
        if (e.kind == HeldEvent::Kind::Space && i > 0 && i + 1 < size_ && counts(at(i - 1)) && counts(at(i + 1)) &&
            (shortest_gap == 0 || e.samples < shortest_gap))
            shortest_gap = e.samples;
        if (!counts(e))
            continue;
        const float mark = static_cast<float>(e.samples);
        const bool dit_like = squared(std::log(mark / dit)) <= tolerance;
        const bool dah_like = squared(std::log(mark / dah)) <= tolerance;
        const float nearest = squared(std::log(mark / dit)) < squared(std::log(mark / dah)) ? dit : dah;
        if (dit_like || dah_like)
            ++fitting;
        else if (mark < nearest)
            ++misfits;
        else
            return false;
        dits = dits || dit_like;
        dahs = dahs || dah_like;
    }
    if (fitting == 0 || misfits * MISFITS_PER_FIT > fitting)
        return false;
    if (dits && dahs)
        return true;
    // Marks of one length fit any model that has them as dits or as dahs;
    // the element gap between them, one dit, tells which.
    return shortest_gap > 0 && squared(std::log(static_cast<float>(shortest_gap) / dit)) <= tolerance;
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
