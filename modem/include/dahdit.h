/* dahdit: Morse code (CW) modem library.
 *
 * Receive: create a decoder per audio stream, register callbacks, push sample
 * blocks of any rate; characters, element reports, word previews and a
 * once-per-second status come back through the callbacks, on the pushing
 * thread, from inside the push call. A callback must not destroy its own
 * decoder: the push that called it is still running on it.
 *
 * Transmit: dahdit_encode renders a whole text to a click-free tone and may
 * be called from any number of threads at once; the dahdit_tx_* stream
 * queues texts for an audio callback on another thread. Any threads may
 * send, pull, abort and ask for the pending count at the same time; only
 * dahdit_tx_destroy must wait until no other call on the stream runs.
 *
 * No function lets an exception escape; NULL handles are ignored. */
#ifndef DAHDIT_H
#define DAHDIT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---------------------------------------------------------------- receive */

/* Decoder configuration. 0 means "automatic" where noted. The field order
 * is part of the interface. */
typedef struct dahdit_config_t {
    float sample_rate;   /* Hz of the pushed samples, > 0 (default 44100) */
    float tone_freq;     /* Hz to listen on; <= 0 means search / 800 Hz (default 0) */
    float tone_freq_min; /* Hz, lower bound of the tone search (default 300) */
    float tone_freq_max; /* Hz, upper bound of the tone search (default 1200) */
    float wpm_hint;      /* expected speed, WPM; 0 = none (default 0); below 5 counts as none */
    float wpm_max;       /* highest expected speed, WPM (default 60) */
    float squelch;       /* 0..1; <= 0 keeps the gate open (default 0) */
    float thresh_high;   /* key-down threshold on the normalised level; 0 -> 0.6 */
    float thresh_low;    /* key-up threshold; 0 -> 0.35 */
    float attack_ms;     /* envelope attack time constant, ms; 0 = automatic */
    float decay_ms;      /* envelope decay time constant, ms; 0 = automatic */
    float bandwidth_hz;  /* baseband low-pass cut-off, Hz; 0 -> 50 */
    int32_t afc;         /* with tone_freq <= 0: non-zero = find and follow the keyed tone in
                            [tone_freq_min, tone_freq_max], 0 = stay on 800 Hz (default 1) */
    float canceller_ms;  /* steady-carrier canceller time constant, ms; 0 = off */
    float smooth_ms;     /* decision smoother length, ms; 0 = automatic, < 0 = off */
    float min_space_ms;  /* > 0 enables long-space confirmation with a speed hint */
    float holdoff_ms;    /* start-up hold-off, ms, during which no mark may begin */
    float wpm_autolock;  /* automatic speed lock, enabled for values in (0, 100] */
    /* Options for hard signals, appended; 0 keeps the behaviour described above. */
    int32_t fading_envelope;   /* non-zero: while the key is down the envelope may fall within about
                                  a dit (between marks within eight dits, as without the option) and
                                  never below 3 x the noise floor, so the marks of a fast fade (1 Hz
                                  flutter, 10-20 dB deep) still key (default 0) */
    int32_t matched_bandwidth; /* non-zero: once the speed is learned the baseband filters narrow to
                                  1.2 / dit, 8 to 50 Hz and never wider than bandwidth_hz, for weak
                                  signals; a reset or a speed rescan restores the configured filter
                                  (default 0) */
    int32_t soft_decoding; /* non-zero: soft decisions, a search over Morse timing on the
                              tone's frame sums; text comes 20 dits late (a pause of half a
                              second, below about 13 WPM of about 5 dits, still there a
                              quarter second later releases it at once); 0 = key-down decisions sample by sample (default 0) */
} dahdit_config_t;

/* Opaque decoder handle. */
typedef struct dahdit dahdit;

/* ch: decoded character or ' ' after a word; confidence: 0..1. */
typedef void (*dahdit_char_cb)(char ch, float confidence, void* user);
/* is_mark: 1 mark, 0 space; duration_ms: element length; confidence: 0..1. */
typedef void (*dahdit_element_cb)(int is_mark, float duration_ms, float confidence, void* user);
/* freq_hz: tone in use; wpm: speed estimate; snr_db: envelope over noise floor. */
typedef void (*dahdit_status_cb)(float freq_hz, float wpm, float snr_db, void* user);
/* word: the word being assembled, not terminated; length: its characters (0 = cleared). */
typedef void (*dahdit_preview_cb)(const char* word, int length, void* user);

/* Provisional text, given only with soft_decoding: the key-down decisions'
 * characters (and ' ' after a word) as soon as they are made, while the
 * soft decisions, which lag them, decide the final text. The host keeps the
 * pending provisional text, oldest first. Each call first withdraws
 * `withdrawn` characters from its start, then appends `length` characters
 * of `text`; a call does one or the other. When the character callback
 * gives the final text of a stretch, the provisional characters of that
 * stretch (matched by time, not by text) are withdrawn in one call right
 * before the first of its final characters; what a pause, a reset, a retune
 * or the search's move to another signal leaves uncovered is withdrawn
 * then, with no final text after it. Every provisional character is
 * withdrawn exactly once; at dahdit_destroy the pending text is simply
 * dropped. Setting it changes nothing in the final text.
 * withdrawn: characters withdrawn, 0..the pending count;
 * text: characters appended, not terminated (NULL when length is 0);
 * length: their count, 0 or more. */
typedef void (*dahdit_provisional_cb)(int withdrawn, const char* text, int length, void* user);

/* Returns the default configuration by value. */
dahdit_config_t dahdit_default_config(void);

/* config: record to copy; the caller may discard it at once.
 * Returns a new decoder, or NULL when config is NULL, config->sample_rate is
 * below 1 Hz or not finite, the decision smoother would exceed 60 s, or
 * construction fails. */
dahdit* dahdit_create(const dahdit_config_t* config);

/* Releases the decoder; NULL is ignored. Held characters are dropped. Never
 * call it from one of the decoder's own callbacks. */
void dahdit_destroy(dahdit* decoder);

/* Returns the signal and timing state to that of a fresh decoder, keeping
 * configuration, tone frequency, callbacks and learned gates. */
void dahdit_reset(dahdit* decoder);

/* Register or replace a callback; fn NULL empties the slot; user is passed back. */
void dahdit_set_char_cb(dahdit* decoder, dahdit_char_cb fn, void* user);
void dahdit_set_element_cb(dahdit* decoder, dahdit_element_cb fn, void* user);
void dahdit_set_status_cb(dahdit* decoder, dahdit_status_cb fn, void* user);
void dahdit_set_preview_cb(dahdit* decoder, dahdit_preview_cb fn, void* user);
/* fn: the provisional-text callback (see dahdit_provisional_cb), NULL empties
 * the slot; user: passed back. Without soft_decoding it is never called. */
void dahdit_set_provisional_cb(dahdit* decoder, dahdit_provisional_cb fn, void* user);

/* samples: count samples at the configured rate, any scale.
 * Returns 0, or -1 (doing nothing) for a NULL handle or samples, or count <= 0. */
int dahdit_push(dahdit* decoder, const float* samples, int count);

/* samples: count 16-bit samples, scaled by 1/32768.
 * Returns 0, or -1 for a NULL handle or samples, or count < 1. */
int dahdit_push_i16(dahdit* decoder, const int16_t* samples, int count);

/* Copies the last published status into each non-NULL pointer. Safe from any
 * thread; the three values are not a consistent snapshot. */
void dahdit_get_status(const dahdit* decoder, float* freq_hz, float* wpm, float* snr_db);

/* hz: new tone, Hz; <= 0 selects 800 Hz. With the speed lock enabled the
 * learned speed is forgotten too. A decoder that searches for its tone then
 * follows the signal at hz, or searches afresh after hz <= 0. */
void dahdit_set_freq(dahdit* decoder, float hz);

/* Forgets the learned speed and re-arms the speed lock; only when the lock
 * is enabled. */
void dahdit_rescan_wpm(dahdit* decoder);

/* level: 0..1; <= 0 opens the gate at once, > 0 applies from the next sample. */
void dahdit_set_squelch(dahdit* decoder, float level);

/* Returns the speed the automatic lock settled on, WPM; 0 before a lock,
 * after a rescan and for a NULL handle. */
float dahdit_detected_wpm(const dahdit* decoder);

/* ----------------------------------------------------- multi-signal receive */

/* Multi-signal decoder: finds every keyed CW signal in a frequency range of
 * one audio stream and copies each with a decoder of its own, fed at its tone
 * (tone search off). Callbacks run on the pushing thread, inside the push. */
typedef struct dahdit_multi_config_t {
    float sample_rate;       /* Hz of the pushed samples, 4000..384000 (default 8000) */
    float freq_min;          /* Hz, lowest tone followed (default 200) */
    float freq_max;          /* Hz, highest tone; clamped below half the rate (default 3000) */
    int32_t max_signals;     /* signals followed at once, 1..1024, or 0 (default): one per 40 Hz
                                of the searched range, at least 32 and at most 1024 */
    dahdit_config_t channel; /* settings of each signal's decoder (default: the decoder defaults
                                with bandwidth_hz 30, so stations 50 Hz apart stay apart, and
                                soft_decoding 1; soft_decoding 0 reads every signal with key-down
                                decisions, for about a third of the CPU time); its
                                sample_rate, tone_freq and afc are set by the multi-signal decoder */
} dahdit_multi_config_t;

typedef struct dahdit_multi dahdit_multi;

/* signal_id: the signal's identifier, from 1, never reused; tone_hz: its tone;
 * ch: decoded character or ' ' after a word; confidence: 0..1; wpm: speed
 * estimate (0 until the first estimate); snr_db: signal over noise. */
typedef void (*dahdit_multi_char_cb)(int signal_id, float tone_hz, char ch, float confidence, float wpm,
                                     float snr_db, void* user);
/* The band holds more signals than max_signals: limit is that count. Called
 * when a signal finds every channel taken, once until fewer are followed. */
typedef void (*dahdit_multi_limit_cb)(int limit, void* user);
/* present: 1 when the signal appears, 0 when it is dropped after a silence;
 * time_s: seconds of audio since creation at which it started or last keyed. */
typedef void (*dahdit_multi_signal_cb)(int signal_id, float tone_hz, int present, double time_s, void* user);

/* Returns the default configuration by value. */
dahdit_multi_config_t dahdit_multi_default_config(void);

/* config: copied. Returns a new multi-signal decoder, or NULL when config is
 * NULL, a field is out of range, the range holds no tone, the channel
 * settings are rejected by dahdit_create, or construction fails. */
dahdit_multi* dahdit_multi_create(const dahdit_multi_config_t* config);

/* Releases it; NULL is ignored. Held characters are dropped. */
void dahdit_multi_destroy(dahdit_multi* multi);

/* Register or replace a callback; fn NULL empties the slot. */
void dahdit_multi_set_char_cb(dahdit_multi* multi, dahdit_multi_char_cb fn, void* user);
void dahdit_multi_set_signal_cb(dahdit_multi* multi, dahdit_multi_signal_cb fn, void* user);
void dahdit_multi_set_limit_cb(dahdit_multi* multi, dahdit_multi_limit_cb fn, void* user);

/* samples: count samples at the configured rate, any scale.
 * Returns 0, or -1 (doing nothing) for a NULL handle or samples, or count <= 0. */
int dahdit_multi_push(dahdit_multi* multi, const float* samples, int count);

/* End of the stream: runs silence through until every signal has delivered
 * its text and been reported gone. Returns 0, or -1 for a NULL handle. */
int dahdit_multi_finish(dahdit_multi* multi);

/* Returns the number of signals followed now; 0 for a NULL handle. */
int dahdit_multi_signal_count(const dahdit_multi* multi);

/* ------------------------------------------------------------------ spots */

/* Spot finder: turns the words of followed signals into spots, a callsign
 * heard where a station names itself (CQ ... call, TEST call, DE call, or the
 * call given twice running) on that signal's own frequency, spotted once a
 * second such copy confirms it, at most once per call and frequency in ten
 * minutes. No I/O; the callback runs inside dahdit_spots_word. */
typedef struct dahdit_spots dahdit_spots;

/* call: zero-terminated, valid during the call only; freq_khz: the station's
 * frequency, kHz; snr_db, wpm: of the confirming copy; time_s: seconds since
 * 1970 (UTC) given with that copy; cq: 1 when the station called CQ or TEST. */
typedef void (*dahdit_spot_cb)(const char* call, float freq_khz, float snr_db, float wpm, int64_t time_s, int cq,
                               void* user);

/* fn: receives every spot, may be NULL; user: passed back to fn.
 * Returns a new spot finder, or NULL when memory runs out. */
dahdit_spots* dahdit_spots_create(dahdit_spot_cb fn, void* user);

/* Releases it; NULL is ignored. */
void dahdit_spots_destroy(dahdit_spots* spots);

/* signal_id: the signal that sent word, as the multi-signal decoder numbers
 * them; word: zero-terminated, one or more decoded words run together;
 * freq_khz: where the signal is heard, kHz; snr_db: its signal over noise;
 * wpm: its speed; time_s: when it was heard, seconds since 1970 (UTC), never
 * decreasing. Returns 0, or -1 (doing nothing) for a NULL handle or word. */
int dahdit_spots_word(dahdit_spots* spots, int signal_id, const char* word, float freq_khz, float snr_db, float wpm,
                      int64_t time_s);

/* signal_id: a signal that is gone, so its words name no later signal.
 * Returns 0, or -1 for a NULL handle. */
int dahdit_spots_signal_gone(dahdit_spots* spots, int signal_id);

/* --------------------------------------------------------------- transmit */

/* Transmit configuration (20 bytes; field order is part of the interface). */
typedef struct dahdit_tx_config_t {
    float sample_rate; /* Hz (default 44100) */
    float freq;        /* tone, Hz (default 800) */
    float amplitude;   /* peak amplitude (default 0.8) */
    int32_t wpm;       /* speed, WPM (default 20) */
    float rise_ms;     /* rise and fall time of each element, ms (default 5) */
} dahdit_tx_config_t;

/* Returns the transmit defaults by value. */
dahdit_tx_config_t dahdit_tx_default_config(void);

/* text: zero-terminated; config: transmit settings; samples: receives a
 * malloc'd array to release with dahdit_free; count: receives its length.
 * Returns 0, or -1 when an argument is NULL, memory runs out, or the output
 * would exceed INT_MAX samples. */
int dahdit_encode(const char* text, const dahdit_tx_config_t* config, float** samples, int* count);

/* text, config: as for dahdit_encode. Returns the sample count dahdit_encode
 * would give, without rendering anything, or -1 when an argument is NULL or
 * the output would exceed INT_MAX samples. */
int dahdit_encode_length(const char* text, const dahdit_tx_config_t* config);

/* Releases a buffer the library handed out; NULL is ignored. */
void dahdit_free(void* p);

/* wpm: speed. Returns the dot length in ms, 1200 / wpm (no guard against 0). */
float dahdit_dit_ms(float wpm);

/* Returns the library's static version text. */
const char* dahdit_version(void);

/* text: zero-terminated; out: capacity bytes, always terminated on success.
 * Letters are separated by one space, each text blank appends "/ ".
 * Returns 0 (also when truncated), or -1 writing nothing when text or out is
 * NULL or capacity < 2. */
int dahdit_text_to_morse(const char* text, char* out, int capacity);

/* word: zero-terminated, upper case. Returns 1 when it has the shape of a
 * whole amateur callsign (K1ABC, 9A3AA, 3DA0XX, G4XYZ/P, EA8/DL1ABC), 0
 * otherwise (single characters, prosigns, CQ, 599, words with "?") and for
 * NULL. */
int dahdit_is_callsign(const char* word);

/* Opaque transmit stream: a producer sends texts, an audio thread pulls. */
typedef struct dahdit_tx_t dahdit_tx_t;

/* config: copied. Returns a new stream, or NULL when config is NULL or memory runs out. */
dahdit_tx_t* dahdit_tx_create(const dahdit_tx_config_t* config);

/* Frees the stream and everything queued; NULL is ignored. */
void dahdit_tx_destroy(dahdit_tx_t* stream);

/* text: zero-terminated, appended to the queue; NULL does nothing. Safe from
 * several threads at once: each text is queued whole, the tone's phase runs
 * on from one text to the next, and texts play in the order their sends
 * took the stream. */
void dahdit_tx_send(dahdit_tx_t* stream, const char* text);

/* samples: count entries to fill, silence after the queue runs dry.
 * Returns how many came from the queue; 0 for NULL arguments or count <= 0. */
int dahdit_tx_pull(dahdit_tx_t* stream, float* samples, int count);

/* Returns the number of queued samples. */
int dahdit_tx_pending(dahdit_tx_t* stream);

/* Empties the queue at once. */
void dahdit_tx_abort(dahdit_tx_t* stream);

#ifdef __cplusplus
}
#endif

#endif /* DAHDIT_H */
