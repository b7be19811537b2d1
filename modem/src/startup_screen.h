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
#pragma once

#include <array>
#include <cstddef>

namespace dahdit_internal {

struct HeldEvent {
    enum class Kind : unsigned char { Mark, Space, Idle };
    Kind kind = Kind::Mark;
    bool gate_open = false;  // squelch gate when the event happened
    int samples = 0;         // mark or space length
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

    void reset()
    {
        active_ = true;
        elapsed_ = 0;
        discard();
    }

    bool active() const { return active_; }
    int held() const { return size_; }

    // One internal sample of start-up time.
    void tick()
    {
        if (active_ && ++elapsed_ >= LIMIT_SAMPLES) {
            active_ = false;
            discard();
        }
    }

    // Holds an event; when full the oldest goes, being the likeliest noise.
    void hold(const HeldEvent& event);

    void discard()
    {
        size_ = 0;
        head_ = 0;
    }

    // After a mark was held: if it clears the floor, start-up ends and the
    // surviving events go to replay(event) in their order. floor_samples: the
    // key-up samples the floor was learned from.
    template <typename Replay>
    void resolve(float noise_floor, int floor_samples, Replay&& replay);

private:
    const HeldEvent& at(int i) const { return events_[static_cast<std::size_t>((head_ + i) % CAPACITY)]; }

    bool active_ = true;
    int elapsed_ = 0;
    std::array<HeldEvent, CAPACITY> events_{};
    int head_ = 0;
    int size_ = 0;
};

template <typename Replay>
void StartupScreen::resolve(float noise_floor, int floor_samples, Replay&& replay)
{
    const float threshold = CONTRAST * noise_floor;
    if (floor_samples < FLOOR_EVIDENCE_SAMPLES || size_ == 0 || at(size_ - 1).kind != HeldEvent::Kind::Mark || at(size_ - 1).level < threshold)
        return;
    active_ = false;
    bool after_signal = false;  // nothing before the first real mark is replayed
    HeldEvent space{HeldEvent::Kind::Space, true, 0, 0, 0.0f};
    for (int i = 0; i < size_; ++i) {
        const HeldEvent& e = at(i);
        const bool real_mark = e.kind == HeldEvent::Kind::Mark && e.level >= threshold;
        if (real_mark) {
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
    discard();
}

}  // namespace dahdit_internal
