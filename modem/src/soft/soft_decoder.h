// Soft-decision receive stage: takes the front end's baseband, sums it over
// frames of a quarter dit, scores every possible mark coherently and lets a
// Viterbi search over Morse timing decide the text. Text leaves with a fixed
// lag of SoftDecoder::LAG_DITS dits (survivor paths merge well within it);
// a pause of half a second (of the longest letter gap at slow speeds) that
// still leads the search PAUSE_CONFIRM_S later releases everything at once. Levels, noise and segment lengths come from the past
// and from the decoded path only; all storage is allocated here, once.
//
// The start of a transmission is held until its speed is known: from the
// hint, or from the front end once the speed it learned of a signal strong
// enough to trust it has held for a while (or from the keying probes where
// they time the sender about as the front end does), or after HOLD_S (WEAK_HOLD_S
// once decoded marks show a weak signal) at the front end's speed if the
// signal is strong enough for it and otherwise the speed the last
// transmission decoded at, or after a pause of HOLD_PAUSE_S (1.5 s: a slow
// sender's letter gap is no pause). The held audio is then decoded twice
// more from its start, at that speed: once to learn its segment lengths
// again with the levels and the tone offset learned meanwhile, and once
// for its text, so the first letters are not lost.
//
// After every pause the next over may be another operator's: the keying
// probes time it from the raw baseband at any speed, and the hold ends at
// their speed, level and tone once they read it clearly (a sender heard
// before, at his own learned timing, after one character).
#pragma once

#include "soft/duration_model.h"
#include "soft/frequency_follower.h"
#include "soft/keying_probe.h"
#include "soft/signal_levels.h"
#include "soft/timing_trellis.h"

#include <complex>
#include <cstdint>
#include <functional>
#include <vector>

namespace dahdit_internal {

class SoftDecoder {
public:
    static constexpr int FRAMES_PER_DIT = 4;
    static constexpr int LAG_DITS = 20;
    static constexpr float HOLD_S = 15.0f;
    static constexpr float WEAK_HOLD_S = 4.0f;
    static constexpr float PAUSE_CONFIRM_S = 0.25f;

    // wpm_hint > 0 centres the speed hypotheses on it for good; wpm_max bounds them.
    SoftDecoder(float wpm_hint, float wpm_max);

    // Back to a fresh stage's state.
    void reset();

    // One baseband sample at the internal rate. front_end_dit_ms: the front
    // end's learned dit, <= 0 while it has none.
    void process(float i, float q, float front_end_dit_ms);

    // Passes on everything pending, as a pause does.
    void release();

    // The mixer moved by delta_hz onto the signal's tone as measured
    // elsewhere: no offset is left to follow, unless the follower is on
    // another sender of the contact; all else learned of the signal stays.
    // new_signal: onto another station's.
    void retuned(float delta_hz, bool new_signal);

    // The speed lock fired at wpm (> 0): the hypotheses hold it like a
    // hint; 0 releases it.
    void lock(float wpm);

    // The dit the speed hypotheses are centred on, ms.
    float dit_ms() const { return centre_dit_ms_; }

    // Internal samples since the reset: where the character last given to
    // on_char ended (its last mark), and how far the search has decided.
    int64_t char_end_sample() const;
    int64_t decided_sample() const;
    // In a pause: no text will come for what lies before this sample (the
    // start of what is held, if anything is); -1 within a transmission.
    int64_t settled_sample() const;

    // ' ' after a word; a keyed question mark as DECODED_QUESTION_MARK, as the
    // classifier sends it, so the word stage never takes it for a gap to fill.
    std::function<void(char ch, float confidence)> on_char;
    std::function<void(bool is_mark, float duration_ms, float confidence)> on_element;
    std::function<void()> on_pause;  // everything pending was released

private:
    // The timing of a sender heard before, so a returning one is read
    // from his first character.
    struct KnownSender {
        float dit_ms = 0.0f;
        DurationModel durations;
    };

    bool consume(std::complex<float> subframe);
    void end_frame();
    void confirm_speed();
    // A new over: the speed, level and tone it shows, and a sender heard before.
    bool probe_ready() const;
    bool probe_agrees() const;
    // The probe times the sender about as the front end does.
    bool probe_confirms_front_end() const;
    // The probe times a sender far slower than the centre: his marks cannot
    // be decoded at the centre's speed at all.
    bool probe_far_slower() const;
    // A probe whose speed, fitting loosely, reads the new over far better
    // than the centre does; nullptr if none.
    const KeyingProbe* probe_outreading_centre() const;
    // The last speed reads what the probe saw about as well as any.
    bool same_speed(const KeyingProbe& probe) const;
    // The probe's speed, unless the last one reads it about as well.
    void take_speed(const KeyingProbe& probe);
    const KnownSender* known_sender(float dit_ms) const;
    // first: the first sender since the reset, heard at the starting speed.
    void take_probe(bool first);
    void take_level_and_tone(const KeyingProbe& probe);
    // The probe's mark power over the learned one, 1 when either is unknown.
    float level_ratio(const KeyingProbe& probe) const;
    bool new_tone(const KeyingProbe& probe) const;
    // The probe shows a station other than the one followed, by tone or level.
    bool another_station(const KeyingProbe& probe) const;
    void remember_sender();
    void restart_probe(int64_t from);
    bool speed_fixed() const { return wpm_hint_ > 0.0f || locked_wpm_ > 0.0f; }
    // Restarts the search and decodes the audio from sub-frame `from` again.
    void replay(int64_t from);
    // Decodes the held audio from `from` again only to learn its timing, up
    // to the end of its transmission.
    void rehearse(int64_t from);
    // Per-frame signal-to-noise of a signal strong enough to trust the front end.
    float trusted_frame_snr() const;
    // The front end has a speed and the signal is strong enough for it.
    bool front_end_usable() const;
    // ... and that speed has held for a while.
    bool front_end_trusted() const;
    // Moves the hypotheses when dit_ms differs by more than least_change (a
    // fraction); true if they moved.
    bool recentre(float dit_ms, float least_change);
    void recentre_on_front_end();
    void commit_lagged();
    // next: the segment after it on the path, nullptr where none has begun.
    void commit(const Segment& segment, const Segment* next);
    void learn_levels(const Segment& segment);
    void learn_timing(const Segment& segment);
    // The key-up between two transmissions, when it ended; true if it
    // is a letter gap of a sender whose letter gaps outlast the pause.
    bool learn_pause_gap(float gap_subframes);
    void release_and_restart();
    void centre_on(float dit_ms);
    void rebuild_tables();
    float frames_per_dit(int speed) const;
    std::complex<float> frame_sum(int64_t end, int frames) const;
    // The learned levels, with the noise no lower than scoring can use.
    MarkLevels scoring_levels() const;

    const float wpm_hint_;
    float locked_wpm_ = 0.0f;
    const float shortest_dit_ms_;
    float front_end_dit_ms_ = 0.0f;
    float front_end_steady_dit_ms_ = 0.0f;  // the front end's dit since front_end_steady_since_
    int64_t front_end_steady_since_ = 0;     // sub-frame it last moved at
    float centre_dit_ms_ = 0.0f;
    int frame_subframes_ = 0;  // frame length in sub-frames of SUBFRAME_SAMPLES
    int lag_frames_ = 0;
    int level_lag_frames_ = 0;
    int max_mark_frames_ = 0;
    FrequencyFollower follower_;
    SignalLevels levels_;
    DurationModel durations_;
    TrellisTables tables_;
    TimingTrellis trellis_;
    std::complex<float> subframe_sum_{0.0f, 0.0f};
    int subframe_samples_ = 0;
    std::vector<std::complex<float>> subframes_;  // raw baseband by sub-frame number
    int64_t subframe_count_ = 0;  // sub-frames received
    int64_t position_ = 0;        // sub-frames consumed, live or again
    bool holding_ = false;        // the transmission's speed is not known yet
    bool replaying_ = false;
    bool rehearsing_ = false;     // decoding held audio to learn from it, nothing given out
    bool replay_ended_ = false;
    int64_t replay_keyed_ = -1;   // sub-frame the replay's path first left the pause at, -1 = not yet
    bool confirm_due_ = false;
    int64_t hold_start_ = 0;      // first sub-frame held
    int64_t pause_since_ = -1;    // sub-frame a pause began at during the hold, -1 = none
    std::complex<float> accumulator_{0.0f, 0.0f};
    int accumulated_ = 0;
    int64_t frame_ = 0;
    int64_t committed_end_ = 0;
    int64_t char_end_subframe_ = 0;
    int64_t mark_end_subframe_ = -1;  // where the last mark given out ended, -1 = none since the reset
    bool space_owed_ = false;         // a pause ended the last word
    int transmission_chars_ = 0;      // characters given since the last pause
    bool pause_gap_open_ = false;     // no mark given since the last pause
    int lone_chars_ = 0;              // transmissions of one character in a row
    float shortest_lone_gap_dits_ = 0.0f;  // of the key-ups after them
    bool released_ = true;
    int pause_best_frames_ = 0;  // frames the pause has led for in a row
    int64_t pause_lead_ = 0;     // sub-frame the pause took the lead at
    int64_t replay_from_ = -1;   // sub-frame to decode again from, -1 = none
    float decoded_dit_ms_ = 0.0f;  // from the decoded path since the last restart
    int decoded_marks_ = 0;
    std::vector<std::complex<float>> frames_;  // recent frame sums, by frame number
    std::vector<std::complex<float>> sums_;    // sums of the last d frames
    std::vector<float> mark_llr_;
    std::vector<Segment> path_;
    // Power averaged over longer windows for slower senders.
    static constexpr int PROBES = 3;
    KeyingProbe probes_[PROBES];
    // The probe whose window suits the sender: the widest one whose dit is
    // long against its window, unless it merged the marks it was shown.
    const KeyingProbe& probe() const;
    bool new_over_ = false;          // held after a pause: the sender may be another
    static constexpr int KNOWN_SENDERS = 3;
    KnownSender known_[KNOWN_SENDERS];
    int senders_ = 0;  // senders remembered, the last in known_[(senders_ - 1) % KNOWN_SENDERS] (mod KNOWN_SENDERS)
};

}  // namespace dahdit_internal
