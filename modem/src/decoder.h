// The decoder behind the dahdit handle: the signal front end, run one
// internal sample at a time, feeding the timing classifier and the word
// post-processor, with the host's callback slots at the end.
#pragma once

#include "front_end/biquad.h"
#include "front_end/boxcar.h"
#include "front_end/carrier_canceller.h"
#include "dahdit.h"
#include "front_end/dc_blocker.h"
#include "front_end/input_limiter.h"
#include "front_end/input_resampler.h"
#include "front_end/keying_machine.h"
#include "front_end/lead_in_silence.h"
#include "front_end/level_trackers.h"
#include "provisional_text.h"
#include "front_end/published_status.h"
#include "front_end/quadrature_mixer.h"
#include "soft/soft_decoder.h"
#include "timing/over_timer.h"
#include "front_end/recent_audio.h"
#include "timing/sender_memory.h"
#include "front_end/squelch_gate.h"
#include "front_end/startup_screen.h"
#include "timing/timing_classifier.h"
#include "front_end/tone_loop.h"
#include "front_end/tone_recentring.h"
#include "front_end/tone_search.h"
#include "timing/word_events.h"
#include "words/word_post_processor.h"

#include <array>
#include <cstdint>
#include <optional>

struct dahdit {
public:
    // Throws std::bad_alloc or std::length_error when the decision smoother
    // cannot be allocated; the interface turns that into a NULL handle.
    explicit dahdit(const dahdit_config_t& config);
    dahdit(const dahdit&) = delete;
    dahdit& operator=(const dahdit&) = delete;

    // Signal and timing state back to a fresh decoder's; settings, callbacks,
    // gates, dit limits, lock state and hold-off survive.
    void reset();

    // Block entry points: convert, resample and loop over process_sample.
    void push(const float* samples, int count);
    void push_i16(const int16_t* samples, int count);

    // One sample at the internal 8000 Hz.
    void process_sample(float x);
    // The same for a block: the stages without feedback (limiter, mixer,
    // low-pass) run over runs of samples, with the same results.
    void process_block(const float* x, int count);

    // Retunes the mixer only; a tone search calls this directly.
    void set_tone_hz(float tone_hz) { mixer_.set_tone_hz(tone_hz); }
    // Retunes, and forgets the learned speed when the speed lock is enabled.
    // While searching, the search then follows hz, or starts afresh for 0.
    void set_freq(float hz);
    // The same signal, measured at hz > 0 (it drifted): the mixer moves
    // onto it and what was learned of the signal stays. For hosts that
    // follow the tone themselves, without the tone search.
    void retune(float hz);
    void rescan_wpm();
    void set_squelch(float level) { squelch_.set_level(level); }

    float detected_wpm() const { return detected_wpm_; }
    const dahdit_internal::PublishedStatus& status() const { return status_; }

    template <typename Fn>
    struct CallbackSlot {
        Fn fn = nullptr;
        void* user = nullptr;
    };
    CallbackSlot<dahdit_char_cb> char_slot;
    CallbackSlot<dahdit_element_cb> element_slot;
    CallbackSlot<dahdit_status_cb> status_slot;
    CallbackSlot<dahdit_preview_cb> preview_slot;
    CallbackSlot<dahdit_provisional_cb> provisional_slot;

    // Read-only views for tests and diagnostics.
    float tone_hz() const { return mixer_.tone_hz(); }
    bool key_down() const { return key_down_; }
    float level() const { return level_; }
    const dahdit_internal::LevelTrackers& trackers() const { return trackers_; }
    const dahdit_internal::SquelchGate& squelch() const { return squelch_; }
    const dahdit_internal::KeyingMachine& keying() const { return keying_; }
    const dahdit_internal::TimingClassifier& classifier() const { return classifier_; }
    int smoother_length() const { return decision_smoother_.length(); }
    const dahdit_internal::BiquadCoefficients& lowpass() const { return lowpass_; }
    bool lock_armed() const { return lock_armed_; }
    const dahdit_internal::StartupScreen& startup() const { return screen_; }
    bool soft() const { return soft_.has_value(); }

private:
    void bind_outputs();
    void adapt_level_smoother();
    void adapt_envelope();
    void match_bandwidth(float dit_ms);
    void use_configured_lowpass();
    void retune_at_next_step(float tone_hz);
    float configured_cutoff_hz() const;
    float dit_reference_ms() const;
    void mark_closed(int mark_len);
    void space_closed(int space_len);
    void idle_reached();
    void over_ended();
    void resolve_startup();
    void replay(const dahdit_internal::HeldEvent& event);
    // screened: a held mark the start-up screen found clear of the noise.
    void close_mark(int mark_len, int prev_space, bool gate_open, float level, bool screened = false);
    void feed_space(int space_len, bool gate_open);
    void sender_took_over();
    bool may_restart_timing() const;
    void restart_timing();
    int edge_allowance() const;
    void close_gate();
    void idle_flush();
    void flush_classifier();
    template <typename Step>
    void deciding(Step step);
    void publish_status();
    void restart_demodulator();
    void search_and_decode(float limited);
    void demodulate(float limited);
    void demodulate_run(const float* limited, int count);
    void mix_and_filter(float limited, float& i2, float& q2);
    void demodulate_filtered(float i2, float q2);
    void publish_if_due(int samples);
    void resume(const dahdit_internal::ToneChange* change);
    void follow_tone(const dahdit_internal::ToneChange& change);
    void retune_soft(float tone_hz, bool new_signal);
    void forget_signal();
    void soft_char(char ch, float confidence);
    void soft_pause();
    void withdraw_settled();

    const dahdit_config_t config_;
    dahdit_internal::DcBlocker dc_blocker_;
    dahdit_internal::InputResampler resampler_;
    dahdit_internal::InputLimiter limiter_;
    dahdit_internal::QuadratureMixer mixer_;
    // Present only when no tone is set and frequency control is on.
    std::optional<dahdit_internal::ToneSearch> search_;
    // For the first seconds, and while the search chooses between keyed
    // signals, decoding pauses; the audio of the pause, and of the seconds
    // before it, is kept here and decoded once the search has chosen.
    dahdit_internal::RecentAudio recent_;
    bool paused_ = false;
    bool starting_ = false;  // the pause since creation or a reset
    // Digital silence before the first sound since creation or a reset is
    // kept for decoding but neither searched nor counted as waiting time.
    bool heard_sound_ = false;
    dahdit_internal::LeadInSilence search_lead_in_;
    int silent_start_samples_ = 0;
    int paused_samples_ = 0;
    const dahdit_internal::BiquadCoefficients configured_lowpass_;
    dahdit_internal::BiquadCoefficients lowpass_;  // narrowed to the speed when matched_bandwidth is set
    // A narrowed filter takes over at the next multiple of FILTER_STEP
    // demodulated samples, so where a block ends never changes a result.
    dahdit_internal::BiquadCoefficients pending_lowpass_{};
    float pending_cutoff_hz_ = 0.0f;
    bool lowpass_pending_ = false;
    uint32_t demodulated_ = 0;
    static constexpr int RUN_SAMPLES = 64;
    std::array<float, RUN_SAMPLES> limited_{};
    std::array<float, RUN_SAMPLES> i2_{};
    std::array<float, RUN_SAMPLES> q2_{};
    // Present only with soft decisions; it then owns the text, and the key
    // decisions only learn the speed it starts from.
    std::optional<dahdit_internal::SoftDecoder> soft_;
    // With soft decisions the key decisions' characters, given at once
    // until the soft text of their stretch replaces them.
    dahdit_internal::ProvisionalText provisional_;
    int64_t demodulated_samples_ = 0;  // never reset: stamps stay ordered across restarts
    int64_t soft_start_sample_ = 0;    // where the soft stage's own clock started
    dahdit_internal::LowpassCascade lowpass_i_;
    dahdit_internal::LowpassCascade lowpass_q_;
    // Present only on the key decisions' own path with the tone given: the
    // mixer moves onto a station answering a little off it. The move waits
    // for the next filter step, as a narrowed filter does.
    std::optional<dahdit_internal::ToneRecentring> recentring_;
    float pending_tone_hz_ = 0.0f;
    bool tone_pending_ = false;
    dahdit_internal::CarrierCanceller canceller_;
    dahdit_internal::ToneTrackingLoop loop_;
    dahdit_internal::Boxcar level_smoother_;
    float speed_memory_wpm_ = 0.0f;  // speed the level smoother was last sized for
    float level_ = 0.0f;             // L
    // Digital silence before the first sound since the demodulator started
    // only rests the trackers: it keys nothing and starts no clock.
    bool demodulated_sound_ = false;
    dahdit_internal::LeadInSilence demodulator_lead_in_;
    dahdit_internal::Boxcar decision_smoother_;
    dahdit_internal::LevelTrackers trackers_;
    const dahdit_internal::EnvelopeCoefficients initial_envelope_coefficients_;
    dahdit_internal::EnvelopeCoefficients envelope_coefficients_;
    const dahdit_internal::Hysteresis hysteresis_;
    bool key_down_ = false;
    dahdit_internal::SquelchGate squelch_;
    dahdit_internal::TimingClassifier classifier_;
    dahdit_internal::WordPostProcessor words_;
    dahdit_internal::KeyingMachine keying_;
    dahdit_internal::KeyingGates creation_gates_;  // as derived from the configuration
    dahdit_internal::StartupScreen screen_;
    dahdit_internal::SenderMemory senders_;
    dahdit_internal::OverTimer over_timer_;
    dahdit_internal::WordEvents word_events_;
    bool space_owed_ = false;        // an over ended; the next mark starts a word
    bool pause_unreported_ = false;  // and the pause goes out as its space element
    float mark_level_sum_ = 0.0f;  // L summed over the key-down samples of the mark in progress
    int mark_level_samples_ = 0;
    bool lock_armed_ = false;
    float detected_wpm_ = 0.0f;
    int status_count_ = 0;
    dahdit_internal::PublishedStatus status_;
};
