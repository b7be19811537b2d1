#include "decoder.h"

#include "timing/timing_gates.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

using namespace dahdit_internal;

namespace {
constexpr float DEFAULT_TONE_HZ = 800.0f;
constexpr float DEFAULT_BANDWIDTH_HZ = 50.0f;  // the low-pass when none is configured
constexpr float MS_PER_SAMPLE = 1000.0f / INTERNAL_RATE_HZ;
constexpr int STATUS_INTERVAL_SAMPLES = 8000;  // one second
constexpr int LEARNED_MARKS = 20;              // the mark model is trusted from here on
constexpr int LEVEL_SMOOTHER_CAPACITY = 300;   // 37.5 ms, a quarter dit at 8 WPM
constexpr int LEVEL_SMOOTHER_START = 48;       // 6 ms until the speed is known
// A decision smoother longer than a minute is a configuration mistake, and
// allocating it could exhaust memory rather than fail cleanly.
constexpr int MAX_SMOOTHER_SAMPLES = 60 * 8000;
constexpr int I16_CHUNK = 256;
// A signal is seen by the search a second or two after its first mark (at
// 5 WPM nearer three), so a newly found signal is decoded again from this
// far before the pause, with some of the quiet before it for the noise
// floor to start on; the store also covers the longest pause.
constexpr int LOOKBACK_SAMPLES = 4 * 8000;
// From the start nothing is decoded until the search has had this long to
// see a signal, so a call from the first second is not also decoded, in
// part, at the tone the decoder starts on.
constexpr int START_HOLD_SAMPLES = 3 * 8000;
constexpr int RECENT_SAMPLES = 6 * 8000;
// Shaped edges (5 ms by default, inside the element) and the detector's
// smoothing make measured elements a few ms shorter or longer than sent.
constexpr int EDGE_ALLOWANCE_SAMPLES = 48;   // 6 ms
constexpr float EDGE_ALLOWANCE_SNR_DB = 17.0f;
// A dah of a sender near the highest speed: 2.5 to 3.75 of its dits.
constexpr float TOP_SPEED_DAH_MIN_DITS = 2.5f;
constexpr float TOP_SPEED_DAH_MAX_DITS = 3.75f;
// and an element gap of such a sender: 0.5 to 1.75 of its dits.
constexpr float TOP_SPEED_GAP_MIN_DITS = 0.5f;
constexpr float TOP_SPEED_GAP_MAX_DITS = 1.75f;
constexpr float TOP_SPEED_WEIGHT = 0.5f;  // one of each within the last 86 marks or gaps
// The first marks are measured before the envelope knows the speed, and a
// fast sender's dits come out a third short, under the element filter. One
// the start-up screen saw stand clear of the noise is a dit if it reaches
// half the dit the screen measured. Only on a strong signal: in noise the
// pieces of a broken mark stand as clear. Not after a pause: the marks held
// then are mostly the pause's noise, and its strongest bursts would pass.
constexpr float SCREENED_MARK_MIN_DITS = 0.5f;
constexpr int SOFT_SPEED_MARKS = 8;

float tone_or_default(float tone_hz) { return tone_hz > 0.0f ? tone_hz : DEFAULT_TONE_HZ; }
float threshold_or(float value, float fallback) { return value > 0.0f ? value : fallback; }
bool searches_tone(const dahdit_config_t& config) { return !(config.tone_freq > 0.0f) && config.afc != 0; }

// A hint trusts its speed until 20 marks are learned: it bridges every key-up
// under 0.85 hinted dits and drops marks over six. Below this speed that
// swallows whole words of any ordinary sender (510 ms at 2 WPM), so no mark
// ever reaches the classifier and nothing is decoded. The unhinted decoder
// copies such slow senders anyway, so a slower hint counts as none.
constexpr float SLOWEST_HINT_WPM = 5.0f;
dahdit_config_t with_usable_hint(dahdit_config_t config)
{
    if (!(config.wpm_hint >= SLOWEST_HINT_WPM))
        config.wpm_hint = 0.0f;
    return config;
}
}  // namespace

dahdit::dahdit(const dahdit_config_t& config)
    : config_(with_usable_hint(config)),
      dc_blocker_(config.sample_rate),
      resampler_(config.sample_rate),
      mixer_(tone_or_default(config.tone_freq)),
      recent_(searches_tone(config) ? RECENT_SAMPLES : 0),
      configured_lowpass_(butterworth_lowpass(config.bandwidth_hz)),
      lowpass_(configured_lowpass_),
      canceller_(config.canceller_ms),
      level_smoother_(LEVEL_SMOOTHER_CAPACITY, LEVEL_SMOOTHER_START),
      decision_smoother_(0, 0),
      initial_envelope_coefficients_(initial_envelope_coefficients(config.attack_ms, config.decay_ms)),
      envelope_coefficients_(initial_envelope_coefficients_),
      hysteresis_{threshold_or(config.thresh_high, 0.6f), threshold_or(config.thresh_low, 0.35f)},
      squelch_(config.squelch),
      keying_(false, 0)
{
    const CreationTiming timing = derive_creation_timing(config_, classifier_);
    if (timing.smoother_length > MAX_SMOOTHER_SAMPLES)
        throw std::length_error("decision smoother too long");
    if (timing.smoother_length > 0)
        decision_smoother_ = Boxcar(timing.smoother_length, timing.smoother_length);
    keying_ = KeyingMachine(timing.smoother_length > 0, timing.holdoff);
    keying_.gates = timing.gates;
    creation_gates_ = timing.gates;
    lock_armed_ = timing.lock_armed;
    if (searches_tone(config))
        search_.emplace(config.tone_freq_min, config.tone_freq_max, mixer_.tone_hz());
    if (config.soft_decoding != 0)
        soft_.emplace(config_.wpm_hint, config_.wpm_max);
    else if (!searches_tone(config))
        recentring_.emplace(mixer_.tone_hz(), configured_cutoff_hz());
    bind_outputs();
    status_.publish(mixer_.tone_hz(), 20.0f, 0.0f);
    reset();
}

void dahdit::bind_outputs()
{
    const auto element_out = [this](bool is_mark, float duration_ms, float confidence) {
        if (element_slot.fn)
            element_slot.fn(is_mark ? 1 : 0, duration_ms, confidence, element_slot.user);
    };
    if (soft_) {
        soft_->on_char = [this](char ch, float confidence) { soft_char(ch, confidence); };
        soft_->on_element = element_out;
        soft_->on_pause = [this] { soft_pause(); };
        classifier_.on_char = [this](char ch, float) {
            if (provisional_slot.fn)
                provisional_.released(classifier_, ch);
        };
        provisional_.on_change = [this](int withdrawn, const char* text, int length) {
            if (provisional_slot.fn)
                provisional_slot.fn(withdrawn, text, length, provisional_slot.user);
        };
    } else {
        classifier_.on_char = [this](char ch, float confidence) { words_.feed(ch, confidence); };
        classifier_.on_element = element_out;
    }
    words_.on_char = [this](char ch, float confidence) {
        provisional_.withdraw_covered();
        if (char_slot.fn)
            char_slot.fn(ch, confidence, char_slot.user);
    };
    words_.on_preview = [this](const char* word, int length) {
        if (preview_slot.fn)
            preview_slot.fn(word, length, preview_slot.user);
    };
    keying_.close_mark = [this](int mark_len) { mark_closed(mark_len); };
    keying_.space_ended = [this](int space_len) { space_closed(space_len); };
    keying_.idle_flush = [this] { idle_reached(); };
}

void dahdit::reset()
{
    dc_blocker_.reset();
    resampler_.reset();
    limiter_.reset();
    if (search_)
        search_->reset();
    recent_.clear();
    paused_ = search_.has_value();
    starting_ = paused_;
    paused_samples_ = 0;
    heard_sound_ = false;
    search_lead_in_.reset();
    silent_start_samples_ = 0;
    status_count_ = 0;
    senders_.clear();
    restart_demodulator();
}

// Everything after the limiter back to a fresh decoder's state, at the tone
// in use; gates, dit limits, lock state and hold-off survive.
void dahdit::restart_demodulator()
{
    mixer_.reset();
    use_configured_lowpass();
    lowpass_i_.reset();
    lowpass_q_.reset();
    if (recentring_)
        recentring_->reset();
    tone_pending_ = false;
    canceller_.reset();
    loop_.reset();
    level_smoother_.set_length(LEVEL_SMOOTHER_START);
    speed_memory_wpm_ = 0.0f;
    level_ = 0.0f;
    demodulated_sound_ = false;
    demodulator_lead_in_.reset();
    decision_smoother_.clear();
    trackers_.reset();
    key_down_ = false;
    squelch_.reset();
    classifier_.clear_and_reseed();
    words_.clear_word();
    provisional_.reset();
    soft_start_sample_ = demodulated_samples_;
    if (soft_)
        soft_->reset();
    keying_.reset();
    keying_.gates.edge_allowance = 0;
    // Without a known dit the screen also measures it from the first marks.
    screen_.reset(!(classifier_.configured_dit_ms > 0.0f), keying_.gates.min_element);
    mark_level_sum_ = 0.0f;
    mark_level_samples_ = 0;
    over_timer_.reset();
    word_events_.clear();
    space_owed_ = false;
    pause_unreported_ = false;
}

void dahdit::push(const float* samples, int count)
{
    float chunk[I16_CHUNK];
    for (int start = 0; start < count; start += I16_CHUNK) {
        const int n = std::min(I16_CHUNK, count - start);
        dc_blocker_.process(samples + start, chunk, n);
        resampler_.run(chunk, n, [this](const float* internal, int m) { process_block(internal, m); });
    }
}

void dahdit::push_i16(const int16_t* samples, int count)
{
    // Converted in fixed chunks: the resampler carries its state across them,
    // so the internal samples are those of one converted block.
    float chunk[I16_CHUNK];
    for (int start = 0; start < count; start += I16_CHUNK) {
        const int n = std::min(I16_CHUNK, count - start);
        for (int i = 0; i < n; ++i)
            chunk[i] = static_cast<float>(samples[start + i]) * (1.0f / 32768.0f);
        push(chunk, n);
    }
}

void dahdit::process_sample(float x)
{
    const float limited = limiter_.process(x);
    if (search_)
        search_and_decode(limited);
    else
        demodulate(limited);
    publish_if_due(1);
}

void dahdit::publish_if_due(int samples)
{
    status_count_ += samples;
    if (status_count_ == STATUS_INTERVAL_SAMPLES) {
        status_count_ = 0;
        publish_status();
        if (soft_ && provisional_slot.fn)
            withdraw_settled();
    }
}

// Runs end before every sample where something else may happen: a status
// publication, the end of a search block (which may retune or pause), a
// filter change. Such samples, and every sample while paused, take the
// one-sample path. Independent per-sample chains of the limiter, mixer and
// filters then overlap, where one sample at a time they wait on each other.
void dahdit::process_block(const float* x, int count)
{
    for (int start = 0; start < count; start += RUN_SAMPLES) {
        const int n = std::min(RUN_SAMPLES, count - start);
        for (int k = 0; k < n; ++k)
            limited_[static_cast<size_t>(k)] = limiter_.process(x[start + k]);
        int k = 0;
        while (k < n) {
            int run = std::min(n - k, STATUS_INTERVAL_SAMPLES - status_count_);
            run = std::min(run, RUN_SAMPLES - static_cast<int>(demodulated_ % RUN_SAMPLES));
            if (search_)
                run = paused_ || !heard_sound_ ? 0 : std::min(run, search_->samples_to_block_end() - 1);
            const float* y = limited_.data() + k;
            if (run <= 0) {
                if (search_)
                    search_and_decode(*y);
                else
                    demodulate(*y);
                publish_if_due(1);
                ++k;
                continue;
            }
            if (search_) {
                recent_.push_all(y, run);
                search_->store(y, run);
            }
            demodulate_run(y, run);
            publish_if_due(run);
            k += run;
        }
    }
}

// The search looks at the limited sample, the same signal the mixer sees,
// so a crash that the limiter tames does not weigh more in the search.
void dahdit::search_and_decode(float limited)
{
    recent_.push(limited);
    // A search that saw a lead-in of digital silence would take the first
    // noise for a keyed signal, and its wait for a signal would run out
    // before there was one.
    if (!heard_sound_ && search_lead_in_.silent(limited)) {
        if (!paused_) {
            demodulate(limited);
            return;
        }
        ++paused_samples_;
        ++silent_start_samples_;
        return;
    }
    heard_sound_ = true;
    ToneChange change;
    const bool moved = search_->process(limited, change);
    if (!paused_) {
        if (moved)
            follow_tone(change);
        demodulate(limited);
        paused_ = search_->choosing();
        paused_samples_ = 0;
        return;
    }
    ++paused_samples_;
    const bool still_starting =
        starting_ && !search_->following() && paused_samples_ - silent_start_samples_ < START_HOLD_SAMPLES;
    if (!search_->choosing() && !still_starting)
        resume(moved ? &change : nullptr);
}

// The search has chosen, or found nothing worth it after all. A new signal
// is decoded afresh from a few seconds before the pause, so its first marks
// are not lost, and what the old tone made of that audio is dropped;
// otherwise decoding goes on through the pause where it stopped.
void dahdit::resume(const ToneChange* change)
{
    paused_ = false;
    starting_ = false;
    int replayed = paused_samples_;
    if (change) {
        if (!change->new_signal)
            retune_soft(change->tone_hz, false);
        set_tone_hz(change->tone_hz);
        if (change->new_signal) {
            // Also what the old tone's noise taught the envelope and the
            // element filter: a slow signal timed with the speed of noise
            // bursts would never be measured right.
            envelope_coefficients_ = initial_envelope_coefficients_;
            keying_.gates = creation_gates_;
            restart_demodulator();
            if (autolock_enabled(config_.wpm_autolock))
                rescan_wpm();
            replayed += LOOKBACK_SAMPLES;
        }
    }
    paused_samples_ = 0;
    recent_.replay_last(replayed, [this](float y) { demodulate(y); });
}

void dahdit::demodulate(float limited)
{
    float i2 = 0.0f;
    float q2 = 0.0f;
    mix_and_filter(limited, i2, q2);
    demodulated_sound_ = demodulated_sound_ || !demodulator_lead_in_.silent(limited);
    demodulate_filtered(i2, q2);
}

// A run never crosses a filter step, so a due change is made at its start.
// The mixer and filter states are worked on in local copies, which the
// compiler keeps in registers: the same arithmetic, without a store and a
// reload between samples.
void dahdit::demodulate_run(const float* limited, int count)
{
    float i2 = 0.0f;
    float q2 = 0.0f;
    mix_and_filter(limited[0], i2, q2);
    i2_[0] = i2;
    q2_[0] = q2;
    QuadratureMixer mixer = mixer_;
    LowpassCascade lowpass_i = lowpass_i_;
    LowpassCascade lowpass_q = lowpass_q_;
    const BiquadCoefficients coefficients = lowpass_;
    for (int k = 1; k < count; ++k) {
        float i = 0.0f;
        float q = 0.0f;
        mixer.mix(limited[k], i, q);
        i2_[static_cast<size_t>(k)] = lowpass_i.process(i, coefficients);
        q2_[static_cast<size_t>(k)] = lowpass_q.process(q, coefficients);
    }
    mixer_ = mixer;
    lowpass_i_ = lowpass_i;
    lowpass_q_ = lowpass_q;
    demodulated_ += static_cast<uint32_t>(count - 1);
    int silent = 0;
    while (!demodulated_sound_ && silent < count && demodulator_lead_in_.silent(limited[silent]))
        ++silent;
    for (int k = 0; k < count; ++k) {
        demodulated_sound_ = demodulated_sound_ || k == silent;
        demodulate_filtered(i2_[static_cast<size_t>(k)], q2_[static_cast<size_t>(k)]);
    }
}

void dahdit::mix_and_filter(float limited, float& i2, float& q2)
{
    if (demodulated_ % RUN_SAMPLES == 0) {
        if (lowpass_pending_) {
            lowpass_ = pending_lowpass_;
            if (recentring_)
                recentring_->set_cutoff_hz(pending_cutoff_hz_);
        }
        if (tone_pending_) {
            loop_.retuned(pending_tone_hz_ - mixer_.tone_hz());
            set_tone_hz(pending_tone_hz_);
        }
        lowpass_pending_ = tone_pending_ = false;
    }
    ++demodulated_;
    float i = 0.0f;
    float q = 0.0f;
    mixer_.mix(limited, i, q);
    i2 = lowpass_i_.process(i, lowpass_);
    q2 = lowpass_q_.process(q, lowpass_);
}

void dahdit::demodulate_filtered(float i2, float q2)
{
    float di = 0.0f;
    float dq = 0.0f;
    canceller_.process(i2, q2, level_, trackers_.envelope, trackers_.noise_floor, di, dq);
    // The soft stage waits for a speed at the start of a transmission, so
    // it takes the front end's once a few marks back it, not twenty.
    ++demodulated_samples_;
    if (soft_)
        soft_->process(di, dq, classifier_.mark_count() >= SOFT_SPEED_MARKS ? classifier_.dit_centre() : dit_reference_ms());
    float in_phase = 0.0f;
    const float magnitude = loop_.process(di, dq, in_phase);
    // Coherent amplitude, but never below 0.7 of the magnitude so a loop that
    // slips phase during a fade does not drop the mark.
    const float detected = std::max(0.7f * magnitude, std::fabs(in_phase));
    adapt_level_smoother();
    level_ = level_smoother_.process(detected);
    const float decided = decision_smoother_.length() > 0 ? decision_smoother_.process(level_) : level_;

    // A lead-in of digital silence would otherwise teach the floor and the
    // start-up screen that the band is quiet: the first noise would then
    // pass for a signal, and the speed learned from it spoil the copy for
    // half a minute. Time still passes for the keying machine.
    trackers_.update(level_, key_down_, envelope_coefficients_, screen_.active(), hysteresis_.high,
                     !demodulated_sound_);
    if (demodulated_sound_) {
        key_down_ = hysteresis_.next(key_down_, trackers_.normalised(decided));
        if (screen_.active() && screen_.tick())
            resolve_startup();
        if (key_down_) {
            mark_level_sum_ += level_;
            ++mark_level_samples_;
        }
        float tone_hz = 0.0f;
        const float contrast = level_ / trackers_.noise_floor;
        if (recentring_ && recentring_->process(i2, q2, key_down_, contrast, mixer_.tone_hz(), tone_hz))
            retune_at_next_step(tone_hz);
        if (squelch_.update(trackers_.envelope, trackers_.noise_floor))
            close_gate();
    }
    keying_.step(key_down_, dit_reference_ms(), squelch_.open());
    // A mark the keying still holds (its end not yet confirmed) is no pause.
    const KeyingState keyed = keying_.state();
    const bool marking = keyed == KeyingState::Mark || keyed == KeyingState::Gap || keyed == KeyingState::Remark;
    const float letter_gap_ms = classifier_.gap_model ? classifier_.gap_histogram.long_centre : -1.0f;
    if (over_timer_.tick(classifier_.current_dit(), letter_gap_ms, marking)) {
        float tone_hz = 0.0f;
        if (recentring_ && recentring_->over_ended(mixer_.tone_hz(), tone_hz))
            retune_at_next_step(tone_hz);
        over_ended();
    }
}

void dahdit::retune_at_next_step(float tone_hz)
{
    pending_tone_hz_ = tone_hz;
    tone_pending_ = true;
}

// Once the speed is learned the level boxcar spans a quarter dit: long enough
// to smooth noise, short enough to keep the shortest gap.
void dahdit::adapt_level_smoother()
{
    if (classifier_.mark_count() < LEARNED_MARKS)
        return;
    const float wpm = 1200.0f / std::max(1.0f, classifier_.dit_centre());
    if (!(wpm > 0.0f) || !(std::fabs(wpm - speed_memory_wpm_) > 0.2f * std::max(1.0f, speed_memory_wpm_)))
        return;
    const float dit_ms = 1200.0f / wpm;
    const int length = static_cast<int>(std::min(static_cast<float>(LEVEL_SMOOTHER_CAPACITY),
                                                 std::max(static_cast<float>(LEVEL_SMOOTHER_START),
                                                          dit_ms * 8.0f * 0.25f)));
    if (length != level_smoother_.length())
        level_smoother_.set_length(length);
    speed_memory_wpm_ = wpm;
    adapt_envelope();
    if (config_.matched_bandwidth != 0)
        match_bandwidth(dit_ms);
}

void dahdit::use_configured_lowpass()
{
    lowpass_ = configured_lowpass_;
    lowpass_pending_ = false;
    if (recentring_)
        recentring_->set_cutoff_hz(configured_cutoff_hz());
}

float dahdit::configured_cutoff_hz() const
{
    return config_.bandwidth_hz > 0.0f ? config_.bandwidth_hz : DEFAULT_BANDWIDTH_HZ;
}

// A keyed tone occupies about 1 / dit either side of its carrier: a filter
// that wide passes the marks' edges and far less noise than 50 Hz at slow
// and middle speeds. Bounded so that a wrong speed estimate cannot close
// the filter on the signal, and never wider than the configured filter.
void dahdit::match_bandwidth(float dit_ms)
{
    constexpr float DITS_PER_CYCLE = 1.2f;
    constexpr float NARROWEST_HZ = 8.0f;
    constexpr float WIDEST_HZ = 50.0f;
    const float matched_hz = std::clamp(DITS_PER_CYCLE * 1000.0f / dit_ms, NARROWEST_HZ, WIDEST_HZ);
    pending_cutoff_hz_ = std::min(matched_hz, configured_cutoff_hz());
    pending_lowpass_ = butterworth_lowpass(pending_cutoff_hz_);
    lowpass_pending_ = true;
}

void dahdit::adapt_envelope()
{
    adapt_envelope_coefficients(config_.attack_ms, config_.decay_ms, std::max(1.0f, classifier_.dit_centre()),
                                config_.fading_envelope != 0, envelope_coefficients_);
}

float dahdit::dit_reference_ms() const
{
    if (classifier_.mark_count() >= LEARNED_MARKS)
        return classifier_.dit_centre();
    if (config_.wpm_hint > 0.0f)
        return 1200.0f / config_.wpm_hint;
    return -1.0f;
}

void dahdit::mark_closed(int mark_len)
{
    const int prev_space = keying_.prev_space();
    const float level = mark_level_samples_ > 0 ? mark_level_sum_ / static_cast<float>(mark_level_samples_) : 0.0f;
    mark_level_sum_ = 0.0f;
    mark_level_samples_ = 0;
    const int quiet = over_timer_.quiet_samples();
    const bool signal = over_timer_.mark(level, trackers_.noise_floor);
    // The pause that ended the last over is reported as the space before
    // the next mark, as the space a mark ends always is.
    if (pause_unreported_) {
        pause_unreported_ = false;
        if (classifier_.on_element && squelch_.open())
            classifier_.on_element(false, static_cast<float>(std::max(0, quiet - mark_len)) * MS_PER_SAMPLE, 0.5f);
    }
    // Marks no learned sender keys: another one has taken over.
    if (signal && level >= OverTimer::CONTRAST * trackers_.noise_floor && !screen_.active() &&
        classifier_.mark_count() >= LEARNED_MARKS &&
        over_timer_.sender_changed(static_cast<float>(mark_len) * MS_PER_SAMPLE, classifier_.dit_centre(),
                                   classifier_.dah_centre()))
        sender_took_over();
    if (!screen_.active()) {
        close_mark(mark_len, prev_space, squelch_.open(), level);
        return;
    }
    screen_.hold({HeldEvent::Kind::Mark, squelch_.open(), mark_len, prev_space, level});
    // The speed model waits, but the envelope is timed as if the mark had
    // passed, so holding it does not change how the next marks are measured.
    adapt_envelope();
    resolve_startup();
}

void dahdit::space_closed(int space_len)
{
    if (screen_.active())
        screen_.hold({HeldEvent::Kind::Space, squelch_.open(), space_len, 0, 0.0f});
    else
        feed_space(space_len, squelch_.open());
}

// Spaces reach the classifier here, marks in close_mark: the word's events
// are kept until a word gap or an idle flush ends the word.
void dahdit::feed_space(int space_len, bool gate_open)
{
    deciding([&] { classifier_.on_space(static_cast<float>(space_len) * MS_PER_SAMPLE); });
    if (!classifier_.newer.valid && !classifier_.older.valid && classifier_.element_count == 0)
        word_events_.clear();
    else
        word_events_.add({HeldEvent::Kind::Space, gate_open, space_len, 0, 0.0f});
}

void dahdit::idle_reached()
{
    if (screen_.active()) {
        screen_.hold({HeldEvent::Kind::Idle, squelch_.open(), 0, 0, 0.0f});
        resolve_startup();
    } else {
        idle_flush();
    }
}

// The next over may come from another station, at any speed: the timing
// model starts afresh, with the start-up screen measuring the new sender's
// dit from his first marks (or recalling his model when he has sent before).
// A hint or a locked speed holds whoever sends, and a weak signal keeps its
// model: the screen could not tell its marks from noise.
void dahdit::over_ended()
{
    if (!may_restart_timing())
        return;
    if (classifier_.element_count > 0)
        classifier_.emit_char(1.0f);
    classifier_.release_pending();
    // The word ends here; its space goes out with the next mark, as a word
    // gap's would.
    space_owed_ = true;
    pause_unreported_ = true;
    restart_timing();
    keying_.to_idle();
}

// The marks of the word so far since its longest space were his: what was
// decoded from them is dropped and they go to the screen again, with the
// mark that told.
void dahdit::sender_took_over()
{
    if (!may_restart_timing())
        return;
    words_.clear_word();
    restart_timing();
    word_events_.after_longest_space([this](const HeldEvent& event) {
        if (event.kind == HeldEvent::Kind::Mark)
            screen_.hold(event);
        else if (screen_.held() > 0)
            screen_.hold(event);
    });
    word_events_.clear();
}

bool dahdit::may_restart_timing() const
{
    return !soft_ && !(classifier_.configured_dit_ms > 0.0f) && !screen_.active() &&
           over_timer_.clear_of(trackers_.noise_floor);
}

void dahdit::restart_timing()
{
    senders_.remember(classifier_);
    over_timer_.forget_marks();
    word_events_.clear();
    classifier_.clear();
    classifier_.running_dit_ms = -1.0f;
    keying_.gates = creation_gates_;
    level_smoother_.set_length(LEVEL_SMOOTHER_START);
    speed_memory_wpm_ = 0.0f;
    screen_.reopen(keying_.gates.min_element, over_timer_.weakest_answer());
}

void dahdit::resolve_startup()
{
    screen_.resolve(
        trackers_.noise_floor, trackers_.key_up_samples(), [this](const HeldEvent& event) { replay(event); },
        [this] {
            return senders_.recall_fitting(
                [this](float dit_ms, float dah_ms) {
                    return screen_.marks_fit(dit_ms / MS_PER_SAMPLE, dah_ms / MS_PER_SAMPLE);
                },
                classifier_);
        });
}

void dahdit::replay(const HeldEvent& event)
{
    switch (event.kind) {
    case HeldEvent::Kind::Mark:
        close_mark(event.samples, event.prev_space, event.gate_open, event.level,
                   !screen_.reopened() && event.level >= StartupScreen::CONTRAST * trackers_.noise_floor &&
                       envelope_snr_db(trackers_.envelope, trackers_.noise_floor) >= EDGE_ALLOWANCE_SNR_DB);
        break;
    case HeldEvent::Kind::Space:
        if (event.gate_open)
            feed_space(event.samples, true);
        break;
    case HeldEvent::Kind::Idle:
        idle_flush();
        break;
    case HeldEvent::Kind::Dit:
        if (senders_.recall(static_cast<float>(event.samples) * MS_PER_SAMPLE, classifier_))
            break;
        // The first mark then labels against this speed, and the running
        // estimate starts here instead of at the first mark, maybe a dah.
        classifier_.running_dit_ms =
            std::max(classifier_.minimum_dit_ms, static_cast<float>(event.samples) * MS_PER_SAMPLE);
        if (classifier_.running_dit_ms < 2000.0f)
            classifier_.mark_histogram.seed(classifier_.running_dit_ms);
        break;
    }
}

void dahdit::close_mark(int mark_len, int prev_space, bool gate_open, float level, bool screened)
{
    KeyingGates& gates = keying_.gates;
    const float mark_ms = static_cast<float>(mark_len) * MS_PER_SAMPLE;
    const bool learned = classifier_.mark_count() >= LEARNED_MARKS;
    if (smoother_length() > 0 && gates.max_mark > 0 && mark_len > gates.max_mark)
        return;
    gates.edge_allowance = edge_allowance();
    if (!gates.passes_min_element(mark_len) &&
        !(screened && mark_len >= MIN_ELEMENT_SAMPLES &&
          mark_ms >= SCREENED_MARK_MIN_DITS * classifier_.current_dit()))
        return;
    if (learned) {
        // A burst well under half a dit after a long space is noise.
        const float dit_ms = classifier_.dit_centre();
        const float prev_space_ms = static_cast<float>(prev_space) * MS_PER_SAMPLE;
        if (dit_ms > 0.0f && prev_space_ms > 1.5f * dit_ms && mark_ms < 0.5f * dit_ms)
            return;
    }

    if (gate_open) {
        if (space_owed_ && classifier_.on_char)
            classifier_.on_char(' ', 1.0f);
        space_owed_ = false;
        provisional_.mark_ended(demodulated_samples_);
        // The soft stage follows speed on its own, from the speed given here;
        // a fade shortens marks as if the keyer were turned.
        classifier_.follow_speed_turns =
            !soft_ && over_timer_.timed_by_few(trackers_.noise_floor) && over_timer_.steady();
        classifier_.on_mark(mark_ms);
        word_events_.add({HeldEvent::Kind::Mark, true, mark_len, prev_space, level});
    }
    if (lock_armed_) {
        const float wpm = classifier_.check_speed_lock();
        if (wpm > 0.0f) {
            lock_armed_ = false;
            detected_wpm_ = wpm;
            if (soft_)
                soft_->lock(wpm);
            speed_memory_wpm_ = 0.0f;
            apply_locked_dit(classifier_.configured_dit_ms, gates);
        }
    }
    adapt_envelope();
    if (classifier_.mark_count() >= LEARNED_MARKS) {
        const float dit_ms = std::max(1.0f, classifier_.dit_centre());
        int cap = gates.min_element_cap;
        // Without a hint the learned speed alone bounds the element filter.
        if (config_.wpm_hint <= 0.0f && cap <= 64)
            cap = 400;
        gates.min_element = std::min(
            cap, std::max({MIN_ELEMENT_SAMPLES, gates.min_element_floor, static_cast<int>(0.4f * dit_ms * 8.0f)}));
    }
}

// Where the element filter stands at one dit of the highest speed, a sender
// at that speed keys elements right at the filter and its shaped dits (or the
// gaps between them) measure a few ms short: they get that much grace. Only a
// strong signal that has already keyed a dah of such a sender gets it; in
// noise, or in what comes before the first dah, a short element is more
// likely noise than a shortened dit. Where the filter sits below a slower
// sender's dit, the grace would only let noise in.
int dahdit::edge_allowance() const
{
    const KeyingGates& gates = keying_.gates;
    if (!(config_.wpm_max > 0.0f) || gates.min_element > gates.min_element_floor)
        return 0;
    const float top_dit_ms = 1200.0f / config_.wpm_max;
    if (classifier_.mark_histogram.weight_between(TOP_SPEED_DAH_MIN_DITS * top_dit_ms,
                                                  TOP_SPEED_DAH_MAX_DITS * top_dit_ms) < TOP_SPEED_WEIGHT ||
        classifier_.gap_histogram.weight_between(TOP_SPEED_GAP_MIN_DITS * top_dit_ms,
                                                 TOP_SPEED_GAP_MAX_DITS * top_dit_ms) < TOP_SPEED_WEIGHT ||
        envelope_snr_db(trackers_.envelope, trackers_.noise_floor) < EDGE_ALLOWANCE_SNR_DB)
        return 0;
    return std::max(0, std::min(EDGE_ALLOWANCE_SAMPLES, gates.min_element - MIN_ELEMENT_SAMPLES));
}

void dahdit::close_gate()
{
    screen_.discard();
    if (soft_)
        soft_->release();
    words_.flush_word();
    classifier_.clear_and_reseed();
    keying_.to_idle();
}

template <typename Step>
void dahdit::deciding(Step step)
{
    if (!soft_ || !provisional_slot.fn) {
        step();
        return;
    }
    provisional_.before_step(classifier_);
    step();
    provisional_.after_step(classifier_);
}

void dahdit::idle_flush()
{
    deciding([this] { flush_classifier(); });
    word_events_.clear();
    // With soft decisions the text lags the key decisions; its own pauses flush it.
    if (!soft_)
        words_.flush_word();
}

void dahdit::flush_classifier()
{
    if (classifier_.element_count > 0) {
        const float letter_gap_ms =
            classifier_.gap_model ? classifier_.gap_boundary() : 2.0f * classifier_.dit_centre();
        // Elements that a very slow letter gap could still continue stay buffered.
        if (letter_gap_ms < 500.0f)
            classifier_.emit_char(1.0f);
    }
    classifier_.release_pending();
}

void dahdit::publish_status()
{
    // A host that follows the published tone with the rig would chase the
    // answering station: the tone given is reported.
    const float freq_hz = recentring_ ? recentring_->given_tone_hz() : mixer_.tone_hz();
    const float wpm = 1200.0f / std::max(1.0f, soft_ ? soft_->dit_ms() : classifier_.dit_centre());
    const float snr_db = envelope_snr_db(trackers_.envelope, trackers_.noise_floor);
    status_.publish(freq_hz, wpm, snr_db);
    if (status_slot.fn)
        status_slot.fn(freq_hz, wpm, snr_db, status_slot.user);
}

void dahdit::follow_tone(const ToneChange& change)
{
    retune_soft(change.tone_hz, change.new_signal);
    set_tone_hz(change.tone_hz);
    if (change.new_signal)
        forget_signal();
}

// A new signal restarts the soft stage's own clock.
void dahdit::retune_soft(float tone_hz, bool new_signal)
{
    if (!soft_)
        return;
    soft_->retuned(tone_hz - mixer_.tone_hz(), new_signal);
    if (new_signal)
        soft_start_sample_ = demodulated_samples_;
}

// A key-down mark up to two dits past a soft character's end belongs to
// it: the next character's first mark ends at least four dits on.
void dahdit::soft_char(char ch, float confidence)
{
    const auto slack = static_cast<int64_t>(2.0f * soft_->dit_ms() / MS_PER_SAMPLE);
    provisional_.covered(soft_start_sample_ + soft_->char_end_sample(), slack);
    words_.feed(ch, confidence);
}

// Everything up to here is decided, also where the soft text holds nothing.
void dahdit::soft_pause()
{
    provisional_.covered(soft_start_sample_ + soft_->decided_sample(), 0);
    words_.flush_word();
    provisional_.withdraw_covered();
}

// Key-down characters the soft text passed over in a pause (noise keyed
// after the end of a call, say) are withdrawn within a second of audio.
void dahdit::withdraw_settled()
{
    const int64_t settled = soft_->settled_sample();
    if (settled < 0)
        return;
    provisional_.covered(soft_start_sample_ + settled, 0);
    provisional_.withdraw_covered();
}

// Another signal: what was learned about the last one does not apply, but a
// configured speed still does.
void dahdit::forget_signal()
{
    words_.flush_word();
    if (autolock_enabled(config_.wpm_autolock)) {
        rescan_wpm();
        return;
    }
    screen_.discard();
    classifier_.clear_and_reseed();
    keying_.to_idle();
}

void dahdit::set_freq(float hz)
{
    if (search_) {
        if (hz > 0.0f)
            search_->follow(hz);
        else
            search_->release(DEFAULT_TONE_HZ);
    }
    // The operator picked a signal: the soft stage starts on it afresh.
    retune_soft(tone_or_default(hz), true);
    if (recentring_) {
        recentring_->set_given_tone_hz(tone_or_default(hz));
        recentring_->reset();
        tone_pending_ = false;
    }
    if (!(hz > 0.0f)) {
        set_tone_hz(DEFAULT_TONE_HZ);
        return;
    }
    set_tone_hz(hz);
    rescan_wpm();
    // The host chose for the search: the pause is decoded at its tone.
    if (paused_)
        resume(nullptr);
}

void dahdit::retune(float hz)
{
    if (!(hz > 0.0f))
        return;
    retune_soft(hz, false);
    set_tone_hz(hz);
}

void dahdit::rescan_wpm()
{
    if (!autolock_enabled(config_.wpm_autolock))
        return;
    classifier_.rescan();
    senders_.clear();
    screen_.discard();
    use_configured_lowpass();
    lock_armed_ = true;
    detected_wpm_ = 0.0f;
    if (soft_)
        soft_->lock(0.0f);
    speed_memory_wpm_ = 0.0f;
    derive_rescan_gates(config_.wpm_max, keying_.gates);
    keying_.to_idle();
}
