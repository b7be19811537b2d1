#include "soft/soft_decoder.h"

#include "timing/decoded_char.h"
#include "front_end/input_resampler.h"
#include "soft/mark_scorer.h"
#include "soft/morse_trie.h"

#include <algorithm>
#include <cmath>

namespace dahdit_internal {

namespace {
// The hypotheses sit about 15 % apart, so one of them is within 7 % of any
// speed near the centre; the timing spread covers the rest.
constexpr float SPEED_FACTORS[SPEED_HYPOTHESES] = {0.87f, 1.0f, 1.15f};
constexpr float DEFAULT_DIT_MS = 60.0f;   // 20 WPM until a speed is known
constexpr float SLOWEST_DIT_MS = 300.0f;  // 4 WPM
constexpr float PAUSE_S = 0.5f;
constexpr float PAUSE_LOG_P = -1.2039728f;  // log 0.3: a word gap as often runs long as not
// Transmissions are rare next to the frames of a pause: a burst of noise
// must score well above key-up before it may start one.
constexpr float RESUME_LOG_P = -3.0f;
// Changing speed within a transmission must pay for itself over a few letters.
constexpr float SWITCH_LOG_P = -4.0f;
// Phase kept over about this many frames of a mark (a dah has three times as many).
constexpr int COHERENT_FRAMES = SoftDecoder::FRAMES_PER_DIT;
// Each character closed costs this much, so a burst of noise in a word gap
// must beat it before it becomes an E.
constexpr float CHAR_LOG_P = -2.0f;
// Words run to about four letters: a word gap is the rarer close, which
// keeps a sender whose letter gaps run long from being spaced letter by
// letter. log(0.3 / 0.7)
constexpr float WORD_LOG_P = -0.8472979f;
constexpr int LEVEL_LAG_DITS = 4;           // levels learn from marks this far back
constexpr int DECODED_MARKS_TO_RECENTRE = 16;  // marks and element gaps
constexpr float DECODED_DIT_RATE = 0.1f;
// A sender's speed off the centre by more than this is followed at the
// next pause: the hypotheses cover it, but the segment lengths learned in
// their dits are spread by it.
constexpr float RECENTRE_CHANGE = 0.05f;
// The front end's early estimate is rough: the hypotheses move to it only
// when it lies outside what they cover.
constexpr float FRONT_END_CHANGE = 0.2f;
// Raw baseband is kept in sub-frames of a millisecond: fine enough for any
// frame length, coarse enough that seconds of it fit in a small ring.
constexpr int SUBFRAME_SAMPLES = 8;
constexpr float SUBFRAME_RATE_HZ = INTERNAL_RATE_HZ / SUBFRAME_SAMPLES;
constexpr int SUBFRAME_RING = 16384;  // > HOLD_S of sub-frames
// Per-frame signal-to-noise of the decoded marks from which the front end's
// speed is trusted, for frames of REFERENCE_FRAME_SUBFRAMES: about -3 dB in
// 2500 Hz, well above where its estimate starts to wander. A shorter frame
// sums less of the tone over the same noise density, so the figure falls
// with the frame: held at a speed far too fast, the frames are short and
// the full figure would never trust the front end's right speed. It does
// not rise for longer frames: at 5 WPM the front end's speed is still
// right at -4 dB.
constexpr float TRUSTED_FRAME_SNR = 20.0f;
constexpr float REFERENCE_FRAME_SUBFRAMES = 15.0f;  // a quarter dit at 20 WPM
// The front end's first estimates of a fading signal are far off (half the
// dit and less), and a transmission decoded at such a speed teaches the
// search that speed: an estimate ends a hold early, or moves the
// hypotheses between transmissions, once it has held within 20 % for
// 1.5 s. A hold that ends for want of it takes the estimate as it stands.
constexpr float FRONT_END_STEADY_S = 1.5f;
constexpr float FRONT_END_STEADY_SPREAD = 0.2f;
constexpr float HOLD_PAUSE_S = 1.5f;  // a word gap at 5.6 WPM
// A new over is read at the probe's speed once it has shown this many
// marks, about two characters; a sender heard before once it has shown
// one character at his speed.
constexpr int PROBE_MARKS = 6;
constexpr int KNOWN_SENDER_MARKS = 3;
constexpr float KNOWN_SENDER_MATCH = 0.15f;
constexpr int PROBE_GIVE_UP_MARKS = 12;
constexpr float PROBES_AGREE = 0.15f;
constexpr float PROBE_CONFIRMS = 0.3f;
constexpr float LOOSE_FIT_COST = 0.3f;   // per element
constexpr float OUTREAD_COST = 0.25f;    // per element
constexpr float LONE_FIT_COST = 0.1f;
constexpr float MORSE_LIKE_COST = 0.25f;
// Closer to the last speed than this the hypotheses and the learned timing
// stay: the same sender resuming, or one the hypotheses cover anyway.
constexpr float NEW_SPEED_CHANGE = 0.25f;
// ... or where the last speed reads the probe's elements nearly as well.
constexpr float KEEP_SPEED_COST = 0.05f;  // per element
// A tone this far off the followed one is taken from the probe at once;
// the follower's frame-to-frame phase step cannot tell it at slow speeds.
constexpr float NEW_TONE_HZ = 5.0f;
constexpr int PROBE_TONE_MARKS = 2;
// A follower this far off the tone the search retuned onto follows another
// sender of the contact; a lag behind a drift is a few hertz.
constexpr float OTHER_SENDER_HZ = 10.0f;
// Another station's level (in power) is taken from the probe when it
// differs from the learned one by more than this; the change is bounded
// by MAX_LEVEL_CHANGE (10 dB and a little).
constexpr float NEW_LEVEL_CHANGE = 1.4f;
constexpr float MAX_LEVEL_CHANGE = 12.0f;
// A speed the probes read only loosely is taken from a station that shows
// itself as another by its tone or by a level this far (3 dB) off; the
// same sender's marks split by noise read loosely too.
constexpr float OTHER_LEVEL_CHANGE = 2.0f;
// Mark power over noise power of one frame that marks are scored at, at
// most: 50 dB, above any signal on the air (+20 dB in 2500 Hz at 5 WPM is
// about 42 dB per frame; capped at 40 dB, such a hand-keyed 1 read as AY).
constexpr float MAX_FRAME_SNR = 1e5f;
// A sender this much slower than the centre keys marks longer than any the
// hypotheses hold: they decode as key-up, his signal looks weak, and the
// front end has no speed for him yet when the hold for a weak one ends.
// The probe times him from his first characters.
constexpr float FAR_SLOWER = 2.0f;
// Decoding held audio again, a pause that takes the lead within this many
// dits of the first mark must stay ahead as in live audio.
constexpr float REPLAY_FIRST_MARK_DITS = 4.0f;
// Letter gaps 3 and word gaps 7 units long split near 1.5 letter gaps.
constexpr float LETTER_GAP_FIT = 1.5f;
constexpr int LONE_CHARS_FOR_LETTER_GAPS = 3;
constexpr float LONGEST_PROBED_DIT_MS = 240.0f;  // 5 WPM

float logistic(float x) { return 1.0f / (1.0f + std::exp(-x)); }
}  // namespace

SoftDecoder::SoftDecoder(float wpm_hint, float wpm_max)
    : wpm_hint_(wpm_hint),
      shortest_dit_ms_(std::min(SLOWEST_DIT_MS, 0.8f * 1200.0f / std::max(wpm_max, 5.0f))),
      subframes_(SUBFRAME_RING),
      frames_(TimingTrellis::HISTORY_FRAMES),
      sums_(MAX_SEGMENT_FRAMES + 1),
      mark_llr_(MAX_SEGMENT_FRAMES + 1),
      path_(TimingTrellis::HISTORY_FRAMES),
      probes_{{1000.0f / SUBFRAME_RATE_HZ, shortest_dit_ms_, std::max(shortest_dit_ms_, LONGEST_PROBED_DIT_MS), 1},
              {1000.0f / SUBFRAME_RATE_HZ, shortest_dit_ms_, std::max(shortest_dit_ms_, LONGEST_PROBED_DIT_MS), 4},
              {1000.0f / SUBFRAME_RATE_HZ, shortest_dit_ms_, std::max(shortest_dit_ms_, LONGEST_PROBED_DIT_MS), 16}}
{
    reset();
}

void SoftDecoder::reset()
{
    follower_.reset();
    levels_.reset();
    durations_.reset();
    front_end_dit_ms_ = 0.0f;
    front_end_steady_dit_ms_ = 0.0f;
    front_end_steady_since_ = 0;
    locked_wpm_ = 0.0f;
    centre_on(wpm_hint_ > 0.0f ? 1200.0f / wpm_hint_ : DEFAULT_DIT_MS);
    std::fill(frames_.begin(), frames_.end(), std::complex<float>{0.0f, 0.0f});
    frame_ = TimingTrellis::HISTORY_FRAMES;
    trellis_.restart(frame_);
    committed_end_ = frame_;
    char_end_subframe_ = 0;
    mark_end_subframe_ = -1;
    space_owed_ = false;
    transmission_chars_ = 0;
    pause_gap_open_ = false;
    lone_chars_ = 0;
    shortest_lone_gap_dits_ = 0.0f;
    released_ = true;
    pause_best_frames_ = 0;
    decoded_dit_ms_ = 0.0f;
    decoded_marks_ = 0;
    subframe_sum_ = {0.0f, 0.0f};
    subframe_samples_ = 0;
    subframe_count_ = 0;
    position_ = 0;
    holding_ = !(wpm_hint_ > 0.0f);
    replaying_ = false;
    confirm_due_ = false;
    hold_start_ = 0;
    pause_since_ = -1;
    pause_lead_ = 0;
    replay_from_ = -1;
    for (KeyingProbe& probe : probes_)
        probe.reset();
    new_over_ = false;
    senders_ = 0;
}

void SoftDecoder::lock(float wpm)
{
    // Applied at the next pause: moving the frames within a transmission
    // would cut the search's history.
    locked_wpm_ = wpm;
}

void SoftDecoder::centre_on(float dit_ms)
{
    centre_dit_ms_ = std::clamp(dit_ms, shortest_dit_ms_, SLOWEST_DIT_MS);
    const float dit_subframes = centre_dit_ms_ * SUBFRAME_RATE_HZ / 1000.0f;
    frame_subframes_ = std::max(1, static_cast<int>(std::lround(dit_subframes / FRAMES_PER_DIT)));
    lag_frames_ = LAG_DITS * FRAMES_PER_DIT;
    level_lag_frames_ = LEVEL_LAG_DITS * FRAMES_PER_DIT;
    accumulator_ = {0.0f, 0.0f};
    accumulated_ = 0;
    rebuild_tables();
}

float SoftDecoder::frames_per_dit(int speed) const
{
    return centre_dit_ms_ * SPEED_FACTORS[speed] * SUBFRAME_RATE_HZ / 1000.0f / static_cast<float>(frame_subframes_);
}

void SoftDecoder::rebuild_tables()
{
    max_mark_frames_ = 1;
    int longest_letter_gap = 1;
    int longest_word_gap = 1;
    for (int j = 0; j < SPEED_HYPOTHESES; ++j) {
        SpeedTables& speed = tables_.speed[j];
        durations_.build(frames_per_dit(j), speed);
        max_mark_frames_ = std::max({max_mark_frames_, speed.kind[static_cast<int>(SegmentKind::Dit)].hi,
                                     speed.kind[static_cast<int>(SegmentKind::Dah)].hi});
        longest_letter_gap = std::max(longest_letter_gap, speed.kind[static_cast<int>(SegmentKind::LetterGap)].hi);
        longest_word_gap = std::max(longest_word_gap, speed.kind[static_cast<int>(SegmentKind::WordGap)].hi);
    }
    const int half_second = static_cast<int>(std::lround(PAUSE_S * SUBFRAME_RATE_HZ / static_cast<float>(frame_subframes_)));
    // Every key-up after a character is a letter gap, a word gap or a pause:
    // the pause begins where the longest word gap ends at the latest, or no
    // path could cross a key-up between the two without inventing a mark.
    tables_.pause_frames = std::clamp(half_second, longest_letter_gap + 1, std::max(longest_letter_gap, longest_word_gap) + 1);
    tables_.pause_frames = std::min(tables_.pause_frames, MAX_SEGMENT_FRAMES);
    tables_.pause_log_p = PAUSE_LOG_P;
    tables_.resume_log_p = RESUME_LOG_P;
    tables_.switch_log_p = SWITCH_LOG_P;
    tables_.char_log_p = CHAR_LOG_P;
    tables_.word_log_p = WORD_LOG_P;
}

void SoftDecoder::process(float i, float q, float front_end_dit_ms)
{
    front_end_dit_ms_ = front_end_dit_ms;
    subframe_sum_ += std::complex<float>{i, q};
    if (++subframe_samples_ < SUBFRAME_SAMPLES)
        return;
    // The front end's speed moves with whole elements: once a sub-frame is enough.
    if (!(front_end_dit_ms > 0.0f) ||
        std::fabs(front_end_dit_ms - front_end_steady_dit_ms_) > FRONT_END_STEADY_SPREAD * front_end_steady_dit_ms_) {
        front_end_steady_dit_ms_ = front_end_dit_ms;
        front_end_steady_since_ = subframe_count_;
    }
    subframes_[static_cast<size_t>(subframe_count_ & (SUBFRAME_RING - 1))] = subframe_sum_;
    ++subframe_count_;
    subframe_sum_ = {0.0f, 0.0f};
    subframe_samples_ = 0;
    for (KeyingProbe& probe : probes_)
        probe.subframe(subframes_[static_cast<size_t>((subframe_count_ - 1) & (SUBFRAME_RING - 1))]);
    if (!consume(subframes_[static_cast<size_t>((subframe_count_ - 1) & (SUBFRAME_RING - 1))]))
        return;
    if (replay_from_ >= 0) {
        const int64_t from = replay_from_;
        replay_from_ = -1;
        replay(from);
    }
    if (!holding_)
        return;
    // Until a few marks are decoded the signal's strength is unknown: at a
    // slow speed that takes longer than a weak signal's hold, and cutting
    // the hold short decodes the first letters at the starting speed.
    const bool strong = levels_.signal_to_noise() >= trusted_frame_snr() || !(levels_.signal_to_noise() > 0.0f);
    const float held_s = static_cast<float>(subframe_count_ - hold_start_) / SUBFRAME_RATE_HZ;
    // After a pause the front end may still have the last sender's speed;
    // it is taken as before only where the probe cannot time the sender.
    const bool probe_failed = probe().marks() >= PROBE_GIVE_UP_MARKS && !(probe().fits() && probe_agrees());
    const bool speed_known = new_over_ && !probe_failed ? probe_ready() || (front_end_trusted() && same_speed(probe()))
                                                        : front_end_trusted();
    if (released_) {
        // A sender far faster or slower than the last one may not leave the
        // pause at the last one's speed at all: the probe sees him anyway,
        // and his start is held until it has timed him or given up.
        // So may the first sender since the reset: keyed far slower than
        // the starting speed, his marks never leave the pause.
        const bool first = mark_end_subframe_ < 0;
        const bool probed = (new_over_ || first) && probe().marks() > 0;
        if (probed && (speed_known || held_s >= HOLD_S || (first && probe_far_slower()))) {
            confirm_speed();
            return;
        }
        // Nothing but a pause held so far: nothing to decode again.
        if (held_s >= WEAK_HOLD_S && !probed)
            hold_start_ = position_;
        return;
    }
    if (confirm_due_ || speed_known || held_s >= (strong ? HOLD_S : WEAK_HOLD_S))
        confirm_speed();
}

// The tone offset changes little within a millisecond, so each sub-frame is
// turned back as a whole.
bool SoftDecoder::consume(std::complex<float> subframe)
{
    ++position_;
    accumulator_ += follower_.derotate(subframe);
    if (++accumulated_ < frame_subframes_)
        return false;
    end_frame();
    return true;
}

float SoftDecoder::trusted_frame_snr() const
{
    return TRUSTED_FRAME_SNR * std::min(1.0f, static_cast<float>(frame_subframes_) / REFERENCE_FRAME_SUBFRAMES);
}

bool SoftDecoder::front_end_usable() const
{
    return front_end_dit_ms_ > 0.0f && levels_.signal_to_noise() >= trusted_frame_snr();
}

bool SoftDecoder::front_end_trusted() const
{
    const bool steady = static_cast<float>(subframe_count_ - front_end_steady_since_) >= FRONT_END_STEADY_S * SUBFRAME_RATE_HZ;
    return front_end_usable() && steady;
}

bool SoftDecoder::recentre(float dit_ms, float least_change)
{
    if (!(std::fabs(dit_ms - centre_dit_ms_) > least_change * centre_dit_ms_))
        return false;
    const int old_frame = frame_subframes_;
    centre_on(dit_ms);
    levels_.rescale(static_cast<float>(frame_subframes_) / static_cast<float>(old_frame));
    return true;
}

// Segment lengths learned from the decoded path are in dits of the
// hypothesis that decoded each segment, so they carry over when the
// hypotheses follow that path's speed. The front end's speed overrules the
// search instead: what the search learned at a speed this far off is
// timing misread (a fast sender's letter gaps learned as word gaps), and
// textbook timing is the better start.
void SoftDecoder::recentre_on_front_end()
{
    if (!recentre(front_end_dit_ms_, FRONT_END_CHANGE))
        return;
    durations_.reset();
    rebuild_tables();
}

void SoftDecoder::replay(int64_t from)
{
    trellis_.restart(frame_);
    committed_end_ = frame_;
    released_ = true;
    pause_best_frames_ = 0;
    accumulator_ = {0.0f, 0.0f};
    accumulated_ = 0;
    const int64_t start = std::max(from, subframe_count_ - (SUBFRAME_RING - 1));
    position_ = start;
    replay_keyed_ = -1;
    replaying_ = true;
    replay_ended_ = false;
    for (int64_t k = start; k < subframe_count_ && !replay_ended_; ++k)
        consume(subframes_[static_cast<size_t>(k & (SUBFRAME_RING - 1))]);
    replaying_ = false;
}

void SoftDecoder::rehearse(int64_t from)
{
    // Held, nothing is given out and the timing learns as on the first pass.
    const bool held = holding_;
    holding_ = true;
    rehearsing_ = true;
    replay(from);
    rehearsing_ = false;
    holding_ = held;
}

void SoftDecoder::confirm_speed()
{
    confirm_due_ = false;
    holding_ = false;
    pause_since_ = -1;
    // The first sender since the reset is a new one too where the front
    // end cannot time him: a fast one was decoded at the starting speed.
    // Where it can, it times him better than the probe (a beacon's first
    // letters came out wrong at the probe's speed).
    const bool first = mark_end_subframe_ < 0 && !front_end_usable();
    if ((new_over_ || first) && probe().fits() && probe_agrees()) {
        take_probe(first);
    } else {
        // Before any level or tone is taken: were they another station's?
        // Only after a strong sender: a weak one's own marks, split by the
        // noise, read loosely too, and noise moves his level and tone.
        const bool strong_before = levels_.signal_to_noise() >= trusted_frame_snr();
        const KeyingProbe* loose = new_over_ && strong_before ? probe_outreading_centre() : nullptr;
        if (loose != nullptr && !another_station(*loose))
            loose = nullptr;
        if (front_end_usable())
            recentre_on_front_end();
        else if (probe_confirms_front_end() || probe_far_slower())
            take_speed(probe());
        // A sender too weak for the probe to time may still show his level
        // and tone in the widest window, where noise keys least.
        const KeyingProbe& widest = probes_[PROBES - 1];
        if (new_over_ && widest.marks() >= KNOWN_SENDER_MARKS && widest.fit_cost() <= MORSE_LIKE_COST)
            take_level_and_tone(widest);
        // ... and his speed, where its elements fit one well.
        if (new_over_ && widest.marks() >= PROBE_MARKS && widest.fit_cost() <= LONE_FIT_COST)
            take_speed(widest);
        else if (loose != nullptr)
            take_speed(*loose);
    }
    new_over_ = false;
    // The first pass learned the start's timing with textbook spreads and
    // start-up levels; a second one, with the levels and the speed now
    // known, learns it again before the pass whose text is given out.
    rehearse(hold_start_);
    replay(hold_start_);
    // Noise that ended a hold leaves a pause: the next transmission is held
    // afresh, from where the pause took the lead, so a mark that has just
    // begun is held whole.
    if (trellis_.pause_is_best()) {
        // Where the pause took the lead, unless nothing of the held audio
        // was decoded: held at a speed far off, a fast sender's marks may
        // all read as key-up, and after his first dit the pause leads, so
        // holding from there lost that dit (PARIS came out as GARIS).
        const bool decoded = mark_end_subframe_ > hold_start_;
        const int64_t lead = pause_best_frames_ > 0 && decoded ? pause_lead_ : hold_start_;
        if (!released_)
            release_and_restart();
        holding_ = !speed_fixed();
        hold_start_ = lead;
        // What follows may be another sender again; what the probes saw
        // so far was decoded, or was noise.
        new_over_ = holding_;
        restart_probe(subframe_count_);
    }
}

void SoftDecoder::end_frame()
{
    const std::complex<float> sum = accumulator_;
    accumulator_ = {0.0f, 0.0f};
    accumulated_ = 0;
    ++frame_;
    frames_[static_cast<size_t>(frame_ & (TimingTrellis::HISTORY_FRAMES - 1))] = sum;
    const float power = std::norm(sum);
    levels_.frame(power);
    // Until the noise is known, noise could pass for key-down and pull the tone.
    if (levels_.settled())
        follower_.frame(sum, frame_subframes_, SUBFRAME_RATE_HZ, levels_.levels().noise_power, levels_.signal_to_noise());
    std::complex<float> running{0.0f, 0.0f};
    for (int d = 1; d <= max_mark_frames_; ++d) {
        running += frames_[static_cast<size_t>((frame_ - d + 1) & (TimingTrellis::HISTORY_FRAMES - 1))];
        sums_[static_cast<size_t>(d - 1)] = running;
    }
    score_marks(sums_.data(), max_mark_frames_, COHERENT_FRAMES, scoring_levels(), mark_llr_.data());
    trellis_.step(frame_, mark_llr_.data(), tables_);
    // A pause that leads for a moment only, while the next mark is still
    // too weak to score, must not close the transmission: the release
    // restarts the search, and the held start of what follows may never be
    // decoded. Only a pause that stays ahead counts, once the speed is
    // known; what came since it took the lead is then decoded again, so a
    // mark that began meanwhile is not cut. Held audio decoded again counts
    // a pause at once, except right after its first mark: after a fast
    // sender's first dit the pause leads for a moment too.
    const bool pause = trellis_.pause_is_best();
    pause_best_frames_ = pause ? pause_best_frames_ + 1 : 0;
    if (pause_best_frames_ == 1)
        pause_lead_ = position_ - frame_subframes_;
    if (replaying_ && !pause && replay_keyed_ < 0)
        replay_keyed_ = position_;
    const float first_mark_subframes = REPLAY_FIRST_MARK_DITS * centre_dit_ms_ * SUBFRAME_RATE_HZ / 1000.0f;
    const bool replay_settles =
        replaying_ && replay_keyed_ >= 0 && static_cast<float>(pause_lead_ - replay_keyed_) >= first_mark_subframes;
    const bool pause_settled = released_ || holding_ || replay_settles ||
                               static_cast<float>(pause_best_frames_ * frame_subframes_) > PAUSE_CONFIRM_S * SUBFRAME_RATE_HZ;
    if (pause && pause_settled) {
        if (!released_ && holding_ && !replaying_) {
            // The transmission ended before its speed was known; a slow
            // sender's letter gap is no pause, so only a long one counts.
            if (pause_since_ < 0)
                pause_since_ = position_;
            if (static_cast<float>(position_ - pause_since_) >= HOLD_PAUSE_S * SUBFRAME_RATE_HZ)
                confirm_due_ = true;
            return;
        }
        if (!released_ && rehearsing_) {
            // The held transmission ends here; what follows is held afresh.
            replay_ended_ = true;
            return;
        }
        if (!released_) {
            release_and_restart();
            if (!replaying_) {
                hold_start_ = pause_lead_;
                if (!holding_)
                    replay_from_ = pause_lead_;
            }
        }
        levels_.key_up(power);
    } else {
        released_ = false;
        pause_since_ = -1;
        commit_lagged();
    }
}

void SoftDecoder::commit_lagged()
{
    const int count = trellis_.trace(committed_end_, path_.data(), static_cast<int>(path_.size()));
    for (int k = count - 1; k >= 0; --k) {
        const Segment& segment = path_[static_cast<size_t>(k)];
        if (segment.end == frame_ - level_lag_frames_)
            learn_levels(segment);
        // A held start is decoded again with what its first pass taught:
        // at textbook spreads its first letters would split and merge freely.
        if (holding_ && segment.end == frame_ - lag_frames_)
            learn_timing(segment);
        if (!holding_ && segment.end <= frame_ - lag_frames_)
            commit(segment, k > 0 ? &path_[static_cast<size_t>(k - 1)] : nullptr);
    }
}

MarkLevels SoftDecoder::scoring_levels() const
{
    // A recording without noise leaves only the filters' rounding in its
    // key-up frames: scored against that, a mark's score is the difference
    // of two figures near 1e15, which single precision cannot hold, and
    // clean text came out garbled. Past this figure a mark is certain anyway.
    MarkLevels levels = levels_.levels();
    levels.noise_power = std::max(levels.noise_power, levels.amplitude * levels.amplitude / MAX_FRAME_SNR);
    return levels;
}

std::complex<float> SoftDecoder::frame_sum(int64_t end, int frames) const
{
    std::complex<float> sum{0.0f, 0.0f};
    for (int64_t f = end - frames + 1; f <= end; ++f)
        sum += frames_[static_cast<size_t>(f & (TimingTrellis::HISTORY_FRAMES - 1))];
    return sum;
}

void SoftDecoder::learn_levels(const Segment& segment)
{
    if (segment.kind == SegmentKind::Dit || segment.kind == SegmentKind::Dah) {
        levels_.mark(frame_sum(segment.end, segment.frames), segment.frames);
        return;
    }
    // The frames at either edge may hold the end of a keying edge.
    for (int64_t f = segment.end - segment.frames + 2; f < segment.end; ++f)
        levels_.key_up(std::norm(frames_[static_cast<size_t>(f & (TimingTrellis::HISTORY_FRAMES - 1))]));
}

void SoftDecoder::learn_timing(const Segment& segment)
{
    if (segment.kind == SegmentKind::Pause)
        return;
    durations_.learn(segment.kind, static_cast<float>(segment.frames) / frames_per_dit(segment.speed));
    rebuild_tables();
}

void SoftDecoder::commit(const Segment& segment, const Segment* next)
{
    // A path that changed behind the lag may reach back over text already
    // given out; that part stands, so what straddles it is left out.
    if (segment.end - segment.frames < committed_end_)
        return;
    committed_end_ = segment.end;
    const float frame_ms = static_cast<float>(frame_subframes_) * 1000.0f / SUBFRAME_RATE_HZ;
    const float duration_ms = static_cast<float>(segment.frames) * frame_ms;
    const bool is_mark = segment.kind == SegmentKind::Dit || segment.kind == SegmentKind::Dah;
    // Sub-frames since the reset: the frames since the segment began are
    // whole frames behind the sub-frames consumed.
    const int64_t start_subframe = position_ - accumulated_ - (frame_ - segment.end + segment.frames) * frame_subframes_;
    if (is_mark && on_element) {
        // Each key-up goes out when the mark that ends it comes, as the key
        // decisions report it: a pause ends the search's path, so only then
        // is its whole length known, and a host starts a new line on it.
        if (mark_end_subframe_ >= 0)
            on_element(false, static_cast<float>(start_subframe - mark_end_subframe_) * 1000.0f / SUBFRAME_RATE_HZ, 1.0f);
        on_element(true, duration_ms, logistic(score_mark(frame_sum(segment.end, segment.frames), segment.frames, scoring_levels())));
    }
    if (is_mark && pause_gap_open_ && mark_end_subframe_ >= 0 &&
        learn_pause_gap(static_cast<float>(start_subframe - mark_end_subframe_)))
        space_owed_ = false;
    pause_gap_open_ = pause_gap_open_ && !is_mark;
    if (is_mark)
        mark_end_subframe_ = start_subframe + segment.frames * frame_subframes_;
    learn_timing(segment);
    if (is_mark || segment.kind == SegmentKind::ElementGap) {
        // Textbook ratios, not the learned ones: those are relative to the
        // centre, and learning both would let the speed drift freely. Gaps
        // count too: keying edges shorten marks by what they add to gaps.
        const float dit_ms = segment.kind == SegmentKind::Dah ? duration_ms / 3.0f : duration_ms;
        decoded_dit_ms_ = decoded_marks_ == 0 ? dit_ms : decoded_dit_ms_ + DECODED_DIT_RATE * (dit_ms - decoded_dit_ms_);
        ++decoded_marks_;
    }
    if (segment.kind == SegmentKind::LetterGap || segment.kind == SegmentKind::WordGap || segment.kind == SegmentKind::Pause) {
        // The gap began where the character's last mark ended.
        char_end_subframe_ = start_subframe;
        if (!on_char)
            return;
        // The word a pause ended is spaced from the next one when that
        // comes, as the key decisions do: the text ends with its last letter.
        // Where the path has already left the pause (a slow sender's word
        // gap), the next word has begun: the word stage gives a word out
        // only at its space, and waiting for the next letter held the whole
        // word a second back.
        if (space_owed_)
            on_char(' ', 1.0f);
        const bool next_word_begun = next != nullptr && (next->kind == SegmentKind::Dit || next->kind == SegmentKind::Dah);
        const bool pause = segment.kind == SegmentKind::Pause;
        ++transmission_chars_;
        if (pause) {
            lone_chars_ = transmission_chars_ == 1 ? lone_chars_ + 1 : 0;
            if (lone_chars_ == 0)
                shortest_lone_gap_dits_ = 0.0f;
            transmission_chars_ = 0;
        }
        // The next word has begun: the whole key-up is known now.
        const bool letter_gap =
            pause && next_word_begun &&
            learn_pause_gap(static_cast<float>((next->end - next->frames - segment.end + segment.frames) * frame_subframes_));
        space_owed_ = pause && !next_word_begun;
        pause_gap_open_ = space_owed_;
        on_char(as_decoded(MorseTrie::instance().node(segment.node).ch), logistic(segment.margin));
        if (segment.kind == SegmentKind::WordGap || (pause && next_word_begun && !letter_gap))
            on_char(' ', 1.0f);
    }
}

bool SoftDecoder::learn_pause_gap(float gap_subframes)
{
    // A Farnsworth sender's letter gaps at slow overall speeds outlast the
    // pause, so each letter is a transmission of its own; a slow sender's
    // word gaps end words of several letters, and a run of one-letter words
    // ("R R") is short. After a longer run the gaps are taken for letter
    // gaps, until the letter gap has grown past them and the search spans
    // them; until then, one that fits the learned letter gap spaces no word.
    // Most of them are letter gaps: the shortest of the run is one.
    const float gap_dits = gap_subframes * 1000.0f / (centre_dit_ms_ * SUBFRAME_RATE_HZ);
    if (lone_chars_ > 0)
        shortest_lone_gap_dits_ = shortest_lone_gap_dits_ > 0.0f ? std::min(shortest_lone_gap_dits_, gap_dits) : gap_dits;
    // Noise decodes as lone characters between pauses too: only a signal
    // strong enough to trust teaches from them.
    if (lone_chars_ < LONE_CHARS_FOR_LETTER_GAPS || levels_.signal_to_noise() < trusted_frame_snr() ||
        gap_dits * static_cast<float>(FRAMES_PER_DIT) > static_cast<float>(MAX_SEGMENT_FRAMES))
        return false;
    const float letter_gap = std::max(durations_.mean_dits(SegmentKind::LetterGap), shortest_lone_gap_dits_);
    if (gap_dits >= LETTER_GAP_FIT * letter_gap)
        return false;
    durations_.learn(SegmentKind::LetterGap, gap_dits);
    rebuild_tables();
    return true;
}

int64_t SoftDecoder::char_end_sample() const
{
    return char_end_subframe_ * SUBFRAME_SAMPLES;
}

int64_t SoftDecoder::decided_sample() const
{
    return position_ * SUBFRAME_SAMPLES;
}

int64_t SoftDecoder::settled_sample() const
{
    if (!released_)
        return -1;
    return (holding_ ? std::min(position_, hold_start_) : position_) * SUBFRAME_SAMPLES;
}

void SoftDecoder::release()
{
    release_and_restart();
}

void SoftDecoder::release_and_restart()
{
    const int count = trellis_.trace(committed_end_, path_.data(), static_cast<int>(path_.size()));
    for (int k = count - 1; k >= 0; --k)
        commit(path_[static_cast<size_t>(k)], k > 0 ? &path_[static_cast<size_t>(k - 1)] : nullptr);
    committed_end_ = frame_;
    if (on_pause)
        on_pause();
    // Viterbi training: the next transmission is searched around the speed
    // this one decoded at; without enough of it, around the front end's.
    if (speed_fixed()) {
        recentre(1200.0f / (wpm_hint_ > 0.0f ? wpm_hint_ : locked_wpm_), RECENTRE_CHANGE);
    } else if (decoded_marks_ >= DECODED_MARKS_TO_RECENTRE) {
        recentre(decoded_dit_ms_, RECENTRE_CHANGE);
        remember_sender();
    } else if (front_end_trusted()) {
        recentre_on_front_end();
    }
    decoded_marks_ = 0;
    trellis_.restart(frame_);
    committed_end_ = frame_;
    released_ = true;
    pause_best_frames_ = 0;
    holding_ = !speed_fixed();
    hold_start_ = position_;
    // The next over may be another operator's.
    new_over_ = holding_;
    restart_probe(position_);
}

void SoftDecoder::restart_probe(int64_t from)
{
    // A pause found while decoding again lies behind what the probes have seen.
    for (KeyingProbe& probe : probes_) {
        probe.start();
        for (int64_t k = std::max(from, subframe_count_ - (SUBFRAME_RING - 1)); k < subframe_count_; ++k)
            probe.subframe(subframes_[static_cast<size_t>(k & (SUBFRAME_RING - 1))]);
    }
}

const KeyingProbe& SoftDecoder::probe() const
{
    // The window that times the sender's elements best.
    const KeyingProbe* best = &probes_[0];
    for (const KeyingProbe& probe : probes_) {
        if (probe.fits() && (!best->fits() || probe.fit_cost() < best->fit_cost()))
            best = &probe;
    }
    return *best;
}

const SoftDecoder::KnownSender* SoftDecoder::known_sender(float dit_ms) const
{
    // The most recent first.
    for (int k = 0; k < std::min(senders_, KNOWN_SENDERS); ++k) {
        const KnownSender& sender = known_[(senders_ - 1 - k) % KNOWN_SENDERS];
        if (std::fabs(dit_ms - sender.dit_ms) <= KNOWN_SENDER_MATCH * sender.dit_ms)
            return &sender;
    }
    return nullptr;
}

void SoftDecoder::remember_sender()
{
    KnownSender* same = const_cast<KnownSender*>(known_sender(centre_dit_ms_));
    KnownSender& slot = same ? *same : known_[senders_++ % KNOWN_SENDERS];
    slot.dit_ms = centre_dit_ms_;
    slot.durations = durations_;
}

bool SoftDecoder::same_speed(const KeyingProbe& probe) const
{
    return probe.marks() >= PROBE_MARKS && probe.cost_at(centre_dit_ms_) <= probe.fit_cost() + KEEP_SPEED_COST;
}

void SoftDecoder::take_speed(const KeyingProbe& probe)
{
    // Timing learned at another speed is another sender's.
    if (!same_speed(probe) && recentre(probe.dit_ms(), NEW_SPEED_CHANGE)) {
        durations_.reset();
        rebuild_tables();
    }
}

bool SoftDecoder::probe_agrees() const
{
    // Noise keys the narrowest window in short blips that may pass for a
    // fast sender; a sender's marks read alike through two windows.
    const KeyingProbe& best = probe();
    // The widest window averages noise down the most: blips there do not
    // fit well, and merged marks of a fast sender fit poorly.
    if (&best == &probes_[PROBES - 1] && best.fit_cost() <= LONE_FIT_COST && best.marks() >= PROBE_MARKS)
        return true;
    for (const KeyingProbe& other : probes_) {
        if (&other != &best && other.fits() && std::fabs(other.dit_ms() - best.dit_ms()) <= PROBES_AGREE * best.dit_ms())
            return true;
    }
    return false;
}

bool SoftDecoder::probe_confirms_front_end() const
{
    // Two timings made apart agree: the signal-to-noise figure may be off
    // (a stream that starts key-down takes its first marks for noise).
    return front_end_dit_ms_ > 0.0f && probe().fits() && probe_agrees() &&
           std::fabs(probe().dit_ms() - front_end_dit_ms_) <= PROBE_CONFIRMS * probe().dit_ms();
}

bool SoftDecoder::probe_far_slower() const
{
    return probe().fits() && probe().marks() >= KNOWN_SENDER_MARKS && probe().dit_ms() > FAR_SLOWER * centre_dit_ms_;
}

const KeyingProbe* SoftDecoder::probe_outreading_centre() const
{
    // A weak sender's marks are split by the noise and fit no speed well;
    // two windows may still agree on a speed that reads them far better
    // than the last sender's, which would read him as runs of T and E.
    const auto loose = [](const KeyingProbe& probe) {
        return probe.marks() >= PROBE_MARKS && probe.fit_cost() <= LOOSE_FIT_COST;
    };
    const KeyingProbe* best = nullptr;
    for (const KeyingProbe& probe : probes_) {
        if (!loose(probe) || probe.cost_at(centre_dit_ms_) < probe.fit_cost() + OUTREAD_COST)
            continue;
        const bool agreed = std::any_of(std::begin(probes_), std::end(probes_), [&](const KeyingProbe& other) {
            return &other != &probe && loose(other) && std::fabs(other.dit_ms() - probe.dit_ms()) <= PROBES_AGREE * probe.dit_ms();
        });
        if (agreed && (best == nullptr || probe.fit_cost() < best->fit_cost()))
            best = &probe;
    }
    return best;
}

bool SoftDecoder::probe_ready() const
{
    if (!probe().fits() || !probe_agrees())
        return false;
    if (probe().marks() >= PROBE_MARKS)
        return true;
    return probe().marks() >= KNOWN_SENDER_MARKS && known_sender(probe().dit_ms()) != nullptr;
}

void SoftDecoder::take_probe(bool first)
{
    const float dit_ms = probe().dit_ms();
    if (const KnownSender* sender = known_sender(dit_ms)) {
        recentre(sender->dit_ms, 0.0f);
        durations_ = sender->durations;
        rebuild_tables();
    } else if (first) {
        // The starting speed is nobody's: that it reads the probe's marks
        // about as well (a stretched keying's dits as its dahs) says nothing.
        if (recentre(dit_ms, NEW_SPEED_CHANGE)) {
            durations_.reset();
            rebuild_tables();
        }
    } else {
        take_speed(probe());
    }
    take_level_and_tone(probe());
}

float SoftDecoder::level_ratio(const KeyingProbe& probe) const
{
    // The probe's power is of SMOOTHING sub-frames summed, a frame's of
    // frame_subframes_: the new sender's mark amplitude in frame sums.
    const float scale = static_cast<float>(frame_subframes_) / static_cast<float>(KeyingProbe::SMOOTHING);
    const float power = probe.signal_power() * scale * scale;
    const float learned = levels_.levels().amplitude * levels_.levels().amplitude;
    if (!(power > 0.0f && learned > 0.0f))
        return 1.0f;
    return std::clamp(power / learned, 1.0f / MAX_LEVEL_CHANGE, MAX_LEVEL_CHANGE);
}

bool SoftDecoder::new_tone(const KeyingProbe& probe) const
{
    return probe.marks() >= PROBE_TONE_MARKS && std::fabs(probe.offset_hz() - follower_.offset_hz()) > NEW_TONE_HZ;
}

bool SoftDecoder::another_station(const KeyingProbe& probe) const
{
    const float ratio = level_ratio(probe);
    return new_tone(probe) || std::max(ratio, 1.0f / ratio) > OTHER_LEVEL_CHANGE;
}

void SoftDecoder::take_level_and_tone(const KeyingProbe& probe)
{
    const float ratio = level_ratio(probe);
    if (std::max(ratio, 1.0f / ratio) > NEW_LEVEL_CHANGE)
        levels_.scale_marks(ratio);
    if (new_tone(probe))
        follower_.set_offset(probe.offset_hz());
}

void SoftDecoder::retuned(float delta_hz, bool new_signal)
{
    // The search measured one sender's tone and moved onto it. A follower
    // that has measured a tone far off both the old and the new one follows
    // the other sender of a contact on one frequency, who is keying now: put
    // at zero beat with the first, it lost every letter until the probe found
    // him again. Otherwise the search's tone is the better one: at a weak
    // signal the follower lags a drift, and carried along, each step added
    // the lag to its error until the marks no longer summed up; while the
    // search walked bin by bin towards a sender, unmeasured carried steps
    // added up to the end of the follower's range; and where the search
    // jumped from the follower's sender to another, the follower stays behind.
    if (!new_signal) {
        const float offset = follower_.offset_hz();
        const float carried = offset + delta_hz;
        const bool other_sender = follower_.measured() && std::fabs(offset) > OTHER_SENDER_HZ &&
                                  std::fabs(carried) > OTHER_SENDER_HZ;
        if (other_sender)
            follower_.carry(delta_hz);
        else
            follower_.set_offset(0.0f);
        return;
    }
    // Another station: what is pending goes out, and then the stage starts
    // as a fresh one would. A restart as after a pause in one station's
    // sending took the start-up speed for the last sender's and kept it
    // for the first letters.
    release();
    reset();
}

}  // namespace dahdit_internal
