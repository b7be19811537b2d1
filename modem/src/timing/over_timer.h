// Tells when an over has ended: a key-up well beyond a word space. Noise
// may key short bursts in such a pause, so only a mark about as strong as
// the sender's (or clearly above the noise floor) counts as sending.
#pragma once

#include <algorithm>
#include <climits>
#include <cmath>

namespace dahdit_internal {

class OverTimer {
public:
    // The start-up screen's test: band noise almost never holds 14 dB above
    // its floor for a whole mark.
    static constexpr float CONTRAST = 5.0f;
    // A mark half as strong as the sender's is his (a weaker answer passes
    // the contrast test instead).
    static constexpr float SENDER_SHARE = 0.5f;
    // 12 dB. Below it the screen would measure the noise's dit as much as
    // the sender's: in a weak signal the model then carries on instead.
    static constexpr float CLEAR_CONTRAST = 4.0f;

    // The pause that ends an over: 0.6 s, and at slow speeds ten dits.
    // Measured on contacts of two and three senders (pauses 0.5-3 s): the
    // rule of a second and 14 dits left an answer after half a second to
    // the last sender's model, which lost its first words; rules of 1.5 s,
    // 2 s and 20 dits lost more. A sender's own word gap that runs this
    // long costs nothing, as his model is recalled from his first marks.
    // Switching to the longer rule in noise (under 16 dB) lost more at 0
    // and -3 dB, where the marks' contrast wanders across the bar.
    static constexpr float PAUSE_MIN_MS = 600.0f;
    static constexpr float PAUSE_DITS = 10.0f;
    // ... and three of his letter gaps: a word gap is 2.3 letter gaps, and
    // with Farnsworth spacing both are stretched alike (at 15 WPM overall,
    // characters at 19, a word gap is 12 of their dits: read as the end of
    // an over, every word gap restarted the model, whose word spacing was
    // then never learned, and the letters came out one word each).
    static constexpr float PAUSE_LETTER_GAPS = 3.0f;
    // Until his letter gaps are learned, a second and 14 dits: the first
    // word gaps of a Farnsworth sender run longer than ten dits.
    static constexpr float UNLEARNED_PAUSE_MIN_MS = 1000.0f;
    static constexpr float UNLEARNED_PAUSE_DITS = 14.0f;
    // A sender who stops keys his last mark as strong as the others; one
    // whose marks fade into the noise is still sending, under it. Measured
    // on contacts at 0 dB and better, 95 % of the overs end on a mark above
    // 0.9 of the mean; in fading, the last mark before a trough is under 0.7.
    static constexpr float FADE_SHARE = 0.75f;

    void reset()
    {
        misfits_ = 0;
        quiet_ = 0;
        open_ = false;
        mark_level_ = 0.0f;
        last_share_ = 1.0f;
    }

    // A mark ended with this mean level; true when it counts as sending.
    bool mark(float level, float noise_floor)
    {
        const float contrast = CONTRAST * noise_floor;
        const bool signal = mark_level_ > 0.0f ? level >= std::min(contrast, SENDER_SHARE * mark_level_)
                                               : level >= contrast;
        if (!signal)
            return false;
        // Compared before it joins the mean: a fade lowers the mean too.
        last_share_ = mark_level_ > 0.0f ? level / mark_level_ : 1.0f;
        mark_level_ = mark_level_ > 0.0f ? mark_level_ + (level - mark_level_) * LEVEL_FOLLOW : level;
        quiet_ = 0;
        open_ = true;
        return true;
    }

    // One sample; true once, when the key-up since the last signal mark
    // reaches the pause of a sender of this dit and letter gap (ms, <= 0
    // unknown) and that
    // mark did not fade out. Noise keyed in the pause is key-up here, but
    // the pause never ends during a mark (marking): a pause a little too
    // short would end during the next over's first mark and cut it off.
    bool tick(float dit_ms, float letter_gap_ms, bool marking)
    {
        if (quiet_ < INT_MAX)
            ++quiet_;
        if (!open_ || marking)
            return false;
        const bool learned = letter_gap_ms > 0.0f;
        const float pause_ms =
            learned ? std::max({PAUSE_MIN_MS, PAUSE_DITS * dit_ms, PAUSE_LETTER_GAPS * letter_gap_ms})
                    : std::max(UNLEARNED_PAUSE_MIN_MS, dit_ms > 0.0f ? UNLEARNED_PAUSE_DITS * dit_ms : 0.0f);
        if (static_cast<float>(quiet_) < pause_ms * 8.0f)
            return false;
        open_ = false;
        return last_share_ >= FADE_SHARE;
    }

    // A learned sender's mark, dit and dah centres in ms: true when three of
    // his last five marks fit neither (well under a dit, well over a dah),
    // as when another station answers after a pause too short to tell.
    bool sender_changed(float mark_ms, float dit_ms, float dah_ms)
    {
        const bool misfit = mark_ms < MISFIT_SHORT * dit_ms || mark_ms > MISFIT_LONG * dah_ms;
        misfits_ = ((misfits_ << 1) | (misfit ? 1u : 0u)) & 0x1fu;
        int count = 0;
        for (unsigned bits = misfits_; bits != 0; bits >>= 1)
            count += static_cast<int>(bits & 1u);
        if (count < 3)
            return false;
        misfits_ = 0;
        return true;
    }

    void forget_marks() { misfits_ = 0; }

    // The sender's marks stand clear enough of the noise (16 dB, about 0 dB
    // in 2500 Hz) that a few of them time him as well as many.
    bool timed_by_few(float noise_floor) const { return mark_level_ >= FEW_CONTRAST * noise_floor; }
    // The last signal mark was about as strong as his others: not fading,
    // when marks key shorter as they weaken.
    bool steady() const { return last_share_ >= FADE_SHARE; }

    // The level under which a mark cannot be an answer to this sender: the
    // other station may be 10 dB weaker, and 50 Hz off the tone the
    // detector takes 4 dB more (measured: 13-14 dB under him in all).
    float weakest_answer() const { return ANSWER_SHARE * mark_level_; }

    // Samples since the last signal mark ended.
    int quiet_samples() const { return quiet_; }

    // The sender's marks stand this far above the noise floor: far enough
    // for the start-up screen to measure the next sender's dit.
    bool clear_of(float noise_floor) const
    {
        return mark_level_ >= CLEAR_CONTRAST * noise_floor;
    }

private:
    static constexpr float FEW_CONTRAST = 6.5f;
    static constexpr float ANSWER_SHARE = 0.1f;  // 20 dB
    static constexpr float MISFIT_SHORT = 0.5f;
    static constexpr float MISFIT_LONG = 2.0f;
    unsigned misfits_ = 0;  // one bit per recent mark, newest lowest
    static constexpr float LEVEL_FOLLOW = 0.1f;  // about the last ten marks
    int quiet_ = 0;           // samples since the last signal mark ended
    bool open_ = false;       // an over is in progress
    float mark_level_ = 0.0f; // running mean level of the sender's marks, 0 = none yet
    float last_share_ = 1.0f; // the last of them against the mean before it
};

}  // namespace dahdit_internal
