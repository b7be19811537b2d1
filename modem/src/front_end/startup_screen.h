// Keeps band noise heard before the first signal out of the speed model.
//
// At start-up the noise floor is unknown, so the key decision fires on noise
// and on a real tone alike; only later does it become clear which marks stood
// above the noise. Until a mark does, every mark, space and idle flush is held
// here; the first mark whose mean level clears CONTRAST times the noise floor
// ends start-up, and the held events replay with the marks that fail the same
// test dropped (their time joins the surrounding space). Holding costs the
// first marks a short delay; it cannot lose a tone that begins at the first
// sample, which a hold-off would.
//
// With look-ahead (no speed known in advance) the screen goes on holding the
// first marks of the signal, so that the dit length they show replays ahead
// of them: a first word that opens with a dah would otherwise teach the
// timing model a dit three times too long, and its letters would run together.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>

namespace dahdit_internal {

struct HeldEvent {
    // Dit is not heard but measured: replayed ahead of the marks it came from.
    enum class Kind : unsigned char { Mark, Space, Idle, Dit };
    Kind kind = Kind::Mark;
    bool gate_open = false;  // squelch gate when the event happened
    int samples = 0;         // mark, space or dit length
    int prev_space = 0;      // space before a mark, for its burst test
    float level = 0.0f;      // mean level during a mark
};

class StartupScreen {
public:
    // 14 dB: band noise in the detector bandwidth almost never holds a level
    // that high for a whole mark, while a tone at 0 dB in the full 4 kHz band
    // stands about 20 dB above it.
    static constexpr float CONTRAST = 5.0f;
    // A signal too weak to clear the test within four seconds is left to the
    // ordinary decision; what was held is then indistinguishable from noise
    // and is dropped.
    static constexpr int LIMIT_SAMPLES = 4 * 8000;
    static constexpr int CAPACITY = 256;  // about five seconds of noise keying
    // The floor must rest on 50 ms of key-up samples before it can vouch for
    // a mark; earlier it may hold little more than the detector's rise.
    static constexpr int FLOOR_EVIDENCE_SAMPLES = 400;
    // Look-ahead ends at a pause (an idle flush) and, once dits and dahs have
    // both been heard, at this many signal marks (C and two dahs of Q) or a
    // second after the first one. Every second held delays the first text.
    static constexpr int LOOK_AHEAD_MARKS = 6;
    static constexpr int LOOK_AHEAD_SAMPLES = 8000;
    // Marks of one length alone (MO, or HI HI) tell dits from dahs only by the
    // gaps between them, so the look for the other class goes on this long.
    static constexpr int ONE_CLASS_SAMPLES = 2 * 8000;
    // 8 dB: the bar for a reopened screen that ran out of time.
    static constexpr float WEAK_CONTRAST = 2.5f;
    // Marks over the bar that tell a weak sender from noise's bursts.
    static constexpr int WEAK_SENDER_MARKS = 4;

    // look_ahead: also hold the first marks of the signal to measure its dit,
    // from the marks of at least min_mark samples (shorter ones are never
    // elements).
    void reset(bool look_ahead = false, int min_mark = 0)
    {
        look_ahead_ = look_ahead;
        min_mark_ = min_mark;
        active_ = true;
        elapsed_ = 0;
        reopened_ = false;
        expired_ = false;
        discard();
    }

    // After a pause that ends an over: the next over may come from another
    // sender, so his first marks are held to measure his dit, and what the
    // noise keys in the pause is kept out. The time limit runs from the
    // first held event, however long the pause; when it runs out without a
    // mark clearing the floor, the held marks that clear a lower bar replay
    // (a weak sender still comes through, the noise of a pause does not).
    // weak_bar: the level those marks must reach as well (0 = none): after
    // a strong sender, noise well under any answer he may get.
    void reopen(int min_mark, float weak_bar = 0.0f)
    {
        reset(true, min_mark);
        reopened_ = true;
        weak_bar_ = weak_bar;
    }

    bool active() const { return active_; }
    // Screening after a pause, not at start-up.
    bool reopened() const { return reopened_; }
    int held() const { return size_; }

    // The measured marks held lie near a dit or a dah of this model (in
    // samples), bar a few and the noise it would drop, and both are there:
    // a known sender's model then decodes them.
    bool marks_fit(float dit, float dah) const;

    // One internal sample of start-up time. Returns true when look-ahead has
    // run its time: the next resolve() replays.
    bool tick()
    {
        if (!active_ || (reopened_ && size_ == 0))
            return false;
        ++elapsed_;
        if (found_)
            return look_ahead_ && looked_far_enough();
        if (reopened_ && elapsed_ >= LIMIT_SAMPLES) {
            expired_ = true;
            return true;
        }
        if (elapsed_ >= LIMIT_SAMPLES) {
            active_ = false;
            discard();
        }
        return false;
    }

    // Holds an event; when full the oldest goes, being the likeliest noise.
    void hold(const HeldEvent& event);

    // Forgets what was held; a signal found so far must be found again.
    void discard()
    {
        size_ = 0;
        head_ = 0;
        found_ = false;
    }

    // After a mark or idle flush was held, or when tick() says so: once a
    // mark clears the floor (and, with look-ahead, once enough of the signal
    // is held), start-up ends and the surviving events go to replay(event) in
    // their order, after a Dit event when look-ahead measured one.
    // floor_samples: the key-up samples the floor was learned from.
    template <typename Replay>
    void resolve(float noise_floor, int floor_samples, Replay&& replay)
    {
        resolve(noise_floor, floor_samples, replay, [] { return false; });
    }
    // As above; a reopened screen first asks known_sender() whether a known
    // sender's model reads the held marks (see marks_fit). When one does,
    // the pause was his (a fade, a long gap in his text), and the held marks
    // replay down to the weaker bar, the weak marks of a fade included.
    template <typename Replay, typename KnownSender>
    void resolve(float noise_floor, int floor_samples, Replay&& replay, KnownSender&& known_sender);

private:
    const HeldEvent& at(int i) const { return events_[static_cast<std::size_t>((head_ + i) % CAPACITY)]; }
    bool signal_mark(const HeldEvent& e) const { return e.kind == HeldEvent::Kind::Mark && e.level >= threshold_; }
    int signal_marks_held() const
    {
        int marks = 0;
        for (int i = 0; i < size_; ++i)
            marks += signal_mark(at(i)) ? 1 : 0;
        return marks;
    }
    bool measured(const HeldEvent& e) const { return signal_mark(e) && e.samples >= min_mark_; }
    void count_measured(const HeldEvent& e);
    // The measured marks include dits and dahs.
    bool two_classes() const;
    bool looked_far_enough() const;
    // The dit length, in samples, that best explains the held signal marks as
    // dits and dahs; with one class of marks, told apart by the element gap
    // between them; 0 when neither tells.
    int dit_samples() const;
    int one_class_dit_samples() const;

    bool look_ahead_ = false;
    bool reopened_ = false;
    bool expired_ = false;  // a reopened screen ran out of time
    float weak_bar_ = 0.0f;
    int min_mark_ = 0;
    bool active_ = true;
    int elapsed_ = 0;
    std::array<HeldEvent, CAPACITY> events_{};
    int head_ = 0;
    int size_ = 0;
    // Set when a mark first clears the floor:
    bool found_ = false;
    float threshold_ = 0.0f;  // level a signal mark reaches
    int found_at_ = 0;        // start-up time of that mark
    int signal_marks_ = 0;    // held marks that reach the threshold and min_mark
    int shortest_ = 0;        // and their extremes, in samples
    int longest_ = 0;
};

template <typename Replay, typename KnownSender>
void StartupScreen::resolve(float noise_floor, int floor_samples, Replay&& replay, KnownSender&& known_sender)
{
    if (!active_ || size_ == 0)
        return;
    if (!found_) {
        const HeldEvent& last = at(size_ - 1);
        if (!expired_ && (floor_samples < FLOOR_EVIDENCE_SAMPLES || last.kind != HeldEvent::Kind::Mark ||
                          last.level < CONTRAST * noise_floor))
            return;
        found_ = true;
        threshold_ = expired_ ? std::max(WEAK_CONTRAST * noise_floor, weak_bar_) : CONTRAST * noise_floor;
        found_at_ = elapsed_;
        signal_marks_ = 0;
        for (int i = 0; i < size_; ++i)
            count_measured(at(i));
    }
    if (look_ahead_ && !expired_ && !looked_far_enough())
        return;
    // Only noise under the bar was held, bar a burst or two: screening goes
    // on, or the noise keyed from here on would reach the timing model
    // unscreened. A weak sender keys dozens of marks in the time.
    if (expired_ && weak_bar_ > 0.0f && signal_marks_held() < WEAK_SENDER_MARKS) {
        reopen(min_mark_, weak_bar_);
        return;
    }
    active_ = false;
    if (reopened_ && known_sender()) {
        threshold_ = std::min(threshold_, WEAK_CONTRAST * noise_floor);
    } else if (look_ahead_) {
        const int dit = dit_samples();
        if (dit > 0)
            replay(HeldEvent{HeldEvent::Kind::Dit, true, dit, 0, 0.0f});
    }
    bool after_signal = false;  // nothing before the first real mark is replayed
    HeldEvent space{HeldEvent::Kind::Space, true, 0, 0, 0.0f};
    for (int i = 0; i < size_; ++i) {
        const HeldEvent& e = at(i);
        if (signal_mark(e)) {
            if (after_signal && space.samples > 0)
                replay(space);
            replay(e);
            after_signal = true;
            space.samples = 0;
        } else if (after_signal && e.kind == HeldEvent::Kind::Idle) {
            replay(e);
        } else if (after_signal) {
            space.samples += e.samples;
            if (e.kind == HeldEvent::Kind::Space)
                space.gate_open = e.gate_open;
        }
    }
    // Look-ahead may end after a space, before the mark that follows it.
    if (after_signal && space.samples > 0)
        replay(space);
    discard();
}

}  // namespace dahdit_internal
