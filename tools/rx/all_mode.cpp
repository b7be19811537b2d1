/*
 * Runs the multi-signal decoder over one input and puts out its text and spots. run_all checks the
 * options, builds a single AllRun and connects it to a WAV reader, a raw reader or a live capture,
 * which call begin with the sample rate and then push blocks of samples. The decoder answers
 * through static callbacks: characters go to the text output, which hands whole words back, and
 * words go to the spot collector, which hands back spots to print and serve. Samples count only
 * after begin has made a decoder, and finish closes the run in order.
 */
#include "all_mode.h"

#include "dahdit.h"
#include "decoder_session.h"
#include "iq_to_real.h"
#include "live_capture.h"
#include "raw_reader.h"
#include "signal_text_output.h"
#include "spot_line.h"
#include "spot_server.h"
#include "wav_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <vector>

#include <unistd.h>

namespace {

// Assumed for raw standard input without --rate. It is also the first value of rate_hz_, so now()
// has a divisor other than zero before begin.
constexpr float kRawRateHz = 8000.0f;
constexpr float kDefaultMinHz = 200.0f;
constexpr float kDefaultMaxHz = 3000.0f;
// The multi-signal decoder's range of input rates.
constexpr float kLowestRateHz = 4000.0f;
// Both limits apply to the rate the decoder hears, so with --iq the pairs may come at 2000 to
// 192000 a second.
constexpr float kHighestRateHz = 384000.0f;

// One run of the mode. The library calls back with this as its user
// pointer; PortAudio's callback reaches it through g_all.
class AllRun {
public:
    // The callbacks hold the address of this object, and opts is kept by reference: the object
    // must stay where it was built, and opts must outlive it.
    explicit AllRun(const Options& opts)
        : opts_(opts),
          text_(stdout, opts.json,
                [this](int id, float tone_hz, const std::string& word, float wpm, float snr_db) {
                    on_word(id, tone_hz, word, wpm, snr_db);
                }),
          spots_(dahdit_spots_create(on_found, this))
    {
    }

    bool serve_spots(const std::string& address, int port)
    {
        std::string error;
        if (!server_.start(address, port, opts_.all.call, error)) {
            std::fprintf(stderr, "Cannot serve spots on %s port %d: %s\n", address.c_str(), port, error.c_str());
            return false;
        }
        // Set only once the server has started, as on_spot broadcasts on the strength of this
        // flag.
        serving_ = true;
        std::fprintf(stderr, "Serving spots on %s port %d\n", address.c_str(), port);
        // Nothing checks who connects: beyond this machine, the firewall must.
        if (!is_loopback_address(address))
            std::fprintf(stderr,
                         "Warning: the spot server on %s can be reached from other machines; anyone who can reach "
                         "it may connect\n",
                         address.c_str());
        return true;
    }
    ~AllRun()
    {
        // The decoder goes before the spot collector, because its callbacks use spots_.
        dahdit_multi_destroy(multi_);
        dahdit_spots_destroy(spots_);
    }

    // A recording is timed by its own audio, so an hour decoded in seconds
    // is spotted as it was heard; a live device by the wall clock.
    void time_by_audio(std::time_t first_sample)
    {
        audio_clock_ = true;
        first_sample_ = first_sample;
    }

    // input_rate_hz: of the audio, or of the I/Q pairs with --iq, which the
    // decoder hears as audio at twice the rate.
    bool begin(float input_rate_hz)
    {
        // begin may run again for a new rate. The old decoder goes first and the pointer is
        // cleared, so after a refusal below push drops its blocks instead of using a destroyed
        // decoder.
        dahdit_multi_destroy(multi_);
        multi_ = nullptr;
        const float scale = opts_.all.iq ? 2.0f : 1.0f;
        const float sample_rate_hz = scale * input_rate_hz;
        // Written as a negated range so that a NaN rate is refused too.
        if (!(sample_rate_hz >= kLowestRateHz && sample_rate_hz <= kHighestRateHz)) {
            std::fprintf(stderr, "--all %sdecodes sample rates from %.0f to %.0f Hz, not %.0f Hz\n",
                         opts_.all.iq ? "--iq " : "", static_cast<double>(kLowestRateHz / scale),
                         static_cast<double>(kHighestRateHz / scale), static_cast<double>(input_rate_hz));
            // No later begin clears this: one refused rate makes the exit status 1 for the whole
            // run.
            failed_ = true;
            return false;
        }
        dahdit_multi_config_t config = dahdit_multi_default_config();
        config.sample_rate = sample_rate_hz;
        if (opts_.all.iq) {
            // The whole slice but its edges, where the conversion leaks.
            centre_hz_ = input_rate_hz / 2.0f;
            // The dial lies at a quarter of the doubled rate. For 48000 pairs a second the decoder
            // hears 96000 Hz audio with the dial at 24000 Hz, and the band reaches equally far to
            // both sides of it.
            config.freq_min = centre_hz_ * (1.0f - IqToReal::kUsableShare);
            config.freq_max = centre_hz_ * (1.0f + IqToReal::kUsableShare);
            iq_.reset();
        } else {
            // A limit of 0 means the option was not given.
            config.freq_min = opts_.freq_min > 0.0f ? opts_.freq_min : kDefaultMinHz;
            const float top = opts_.freq_max > 0.0f ? opts_.freq_max : kDefaultMaxHz;
            // The top stays just under half the sample rate, above which audio holds no tones of
            // its own. At 4000 Hz the default of 3000 Hz comes down to 1920 Hz.
            config.freq_max = std::min(top, 0.48f * sample_rate_hz);
        }
        // Zero leaves the library's own default in place, here and for the number of signals
        // below.
        if (opts_.wpm_max > 0)
            config.channel.wpm_max = static_cast<float>(opts_.wpm_max);
        config.channel.squelch = opts_.squelch;
        config.channel.fading_envelope = opts_.fading_envelope ? 1 : 0;
        config.channel.matched_bandwidth = opts_.matched_bandwidth ? 1 : 0;
        if (!opts_.soft)
            config.channel.soft_decoding = 0;
        if (opts_.all.signals > 0)
            config.max_signals = opts_.all.signals;
        multi_ = dahdit_multi_create(&config);
        if (!multi_) {
            std::fprintf(stderr, "Failed to create the multi-signal decoder at %.0f Hz\n",
                         static_cast<double>(sample_rate_hz));
            failed_ = true;
            return false;
        }
        // These two change together, since now() divides one by the other. With --iq both refer to
        // the converted audio, so the doubling cancels out.
        rate_hz_ = sample_rate_hz;
        samples_ = 0;
        dahdit_multi_set_char_cb(multi_, on_char, this);
        dahdit_multi_set_signal_cb(multi_, on_signal, this);
        dahdit_multi_set_limit_cb(multi_, on_limit, this);
        return true;
    }

    void push(const float* samples, int count)
    {
        if (!multi_)
            return;
        // Counted first: what the block completes was heard by its end.
        samples_ += static_cast<uint64_t>(count);
        dahdit_multi_push(multi_, samples, count);
    }

    void push_iq(const float* i, const float* q, int count)
    {
        // Each I/Q pair becomes two audio samples: 512 pairs fill 1024 floats, and push must be
        // told 1024. The buffer is a member so that blocks of the same size need no new memory.
        real_.resize(2 * static_cast<size_t>(count));
        iq_.convert(i, q, count, real_.data());
        push(real_.data(), 2 * count);
    }

    int finish()
    {
        // The order matters: characters the decoder still delivers must reach the text output
        // before that is finished, and the server stops last so that spots found on the way can
        // still be broadcast.
        dahdit_multi_finish(multi_);
        text_.finish();
        server_.stop();
        // The stream keeps its error flag, so a write that failed earlier in the run also counts
        // here.
        if (std::ferror(stdout)) {
            std::fprintf(stderr, "Cannot write decoded text to standard output\n");
            return 1;
        }
        return failed_ ? 1 : 0;
    }

private:
    // With --iq, tones are told as offsets from the centre of the slice.
    static void on_char(int id, float tone_hz, char ch, float confidence, float wpm, float snr_db, void* user)
    {
        // centre_hz_ is 0 for plain audio, which leaves the tone as it is. With the centre at
        // 24000 Hz, a tone of 25200 Hz is told as 1200 Hz and one of 23000 Hz as -1000 Hz.
        auto* self = static_cast<AllRun*>(user);
        self->text_.write_char(id, tone_hz - self->centre_hz_, ch, confidence, wpm, snr_db);
    }

    static void on_signal(int id, float tone_hz, int present, double time_s, void* user)
    {
        // The text output hears of the end first, so a word it hands on at that moment reaches the
        // spot collector before the signal's id is dropped there.
        auto* self = static_cast<AllRun*>(user);
        self->text_.signal_event(id, tone_hz - self->centre_hz_, present != 0, time_s);
        if (!present && self->spotting())
            dahdit_spots_signal_gone(self->spots_, id);
    }

    // Once a run: the band holds more signals than are followed.
    static void on_limit(int limit, void* user)
    {
        auto* self = static_cast<AllRun*>(user);
        if (self->limit_told_)
            return;
        // The flag belongs to the run and not to the decoder, so another begin does not bring the
        // message back.
        self->limit_told_ = true;
        std::fprintf(stderr, "dahrx: %d signals followed at once, the limit; the band holds more "
                             "(raise it with --all-signals, up to 1024)\n", limit);
    }

    // Without a dial frequency a tone cannot be turned into a radio frequency, so words are
    // printed but not passed on for spots.
    bool spotting() const { return opts_.all.dial_khz > 0.0f; }

    std::time_t now() const
    {
        if (!audio_clock_)
            return std::time(nullptr);
        // After 80000 samples at 8000 Hz this is 10 seconds past the first sample; fractions are
        // dropped. The division is in double because a float counts whole samples exactly only up
        // to 16777216, about 35 minutes at that rate.
        return first_sample_ + static_cast<std::time_t>(static_cast<double>(samples_) / static_cast<double>(rate_hz_));
    }

    // Upper-sideband audio puts the signal at dial + tone; a receiver in CW
    // mode puts the carrier at dial, heard at the pitch; I/Q puts the dial
    // at the centre, tone 0.
    float frequency_khz(float tone_hz) const { return opts_.all.dial_khz + (tone_hz - opts_.all.pitch_hz) / 1000.0f; }

    // The tone arrives here as on_char passed it on, already an offset from the dial with --iq.
    // With the dial at 14025 kHz, a tone of 600 Hz gives 14025.6 kHz at pitch 0 and 14025.0 kHz at
    // pitch 600.
    void on_word(int id, float tone_hz, const std::string& word, float wpm, float snr_db)
    {
        if (spotting())
            dahdit_spots_word(spots_, id, word.c_str(), frequency_khz(tone_hz), snr_db, wpm, now());
    }

    static void on_found(const char* call, float freq_khz, float snr_db, float wpm, int64_t time_s, int cq,
                         void* user)
    {
        static_cast<AllRun*>(user)->on_spot(
            Spot{call, freq_khz, snr_db, wpm, static_cast<std::time_t>(time_s), cq != 0});
    }

    void on_spot(const Spot& spot)
    {
        // One line is built for both outlets, so standard output and the connected clients get the
        // same text.
        const std::string line = spot_line(opts_.all.call, spot);
        text_.write_spot(line, spot.time);
        if (serving_)
            server_.broadcast(line);
    }

    const Options& opts_;
    SignalTextOutput text_;
    // Owned: made in the constructor and destroyed in the destructor.
    dahdit_spots* spots_;
    SpotServer server_;
    bool serving_ = false;
    bool failed_ = false;  // no decoder for the input's rate
    bool limit_told_ = false;
    bool audio_clock_ = false;
    std::time_t first_sample_ = 0;
    float rate_hz_ = kRawRateHz;
    uint64_t samples_ = 0;  // pushed since the decoder was made
    float centre_hz_ = 0.0f;  // the decoder's tone of the dial with --iq
    IqToReal iq_;
    std::vector<float> real_;  // I/Q converted to audio
    // Owned. Null until begin succeeds, and again after a begin that was refused.
    dahdit_multi* multi_ = nullptr;
};

// The run outlives a lost live stream, whose thread may still call in:
// static, and never cleared.
AllRun* g_all = nullptr;

// Uses g_all without a check, so run_all must set it before the capture starts.
void push_live(const float* samples, int count) { g_all->push(samples, count); }

}  // namespace

int run_all(const Options& opts)
{
    // Only a notice: the run goes on without these options.
    if (!opts.log.empty() || !opts.udp.empty() || opts.elements || opts.status || opts.timestamps)
        std::fprintf(stderr, "--log, --udp, --elements, --status and --timestamps are not used with --all\n");
    const std::string refused = refused_all_option(opts.all);
    if (!refused.empty()) {
        std::fprintf(stderr, "%s\n", refused.c_str());
        return 1;
    }
    // The parser stores -1 for a port out of range; 0 means no server.
    if (opts.all.spots_port < 0) {
        std::fprintf(stderr, "--spots-port needs a port from 1 to 65535\n");
        return 1;
    }
    if (opts.freq_min < 0.0f || opts.freq_max < 0.0f) {
        std::fprintf(stderr, "--freq-min and --freq-max must be positive\n");
        return 1;
    }
    // The parser clamps the count to the range from -1 to 100000, so values far out of range still
    // arrive here as invalid ones.
    if (opts.all.signals < 0 || opts.all.signals > 1024) {
        std::fprintf(stderr, "--all-signals needs a count from 1 to 1024\n");
        return 1;
    }
    // Without a dial no word is passed on for spots, and the server would have nothing to send.
    if (opts.all.spots_port > 0 && !(opts.all.dial_khz > 0.0f)) {
        std::fprintf(stderr, "--spots-port needs --dial\n");
        return 1;
    }
    // With neither a file nor a device named, standard input is read if it is a pipe or a file; at
    // a terminal the live device is used.
    const bool use_stdin = opts.use_stdin || (opts.file.empty() && opts.device.empty() && !isatty(STDIN_FILENO));
    const bool recording = !opts.file.empty() || use_stdin;
    if (opts.all.iq && !recording) {
        std::fprintf(stderr, "--iq reads a WAV file or standard input, not a device\n");
        return 1;
    }
    if (opts.all.iq && (opts.freq_min > 0.0f || opts.freq_max > 0.0f)) {
        std::fprintf(stderr, "--freq-min and --freq-max are audio tones; --iq searches the whole slice\n");
        return 1;
    }
    // Raw pairs carry no header to tell their rate, and the 8000 Hz default is meant for audio.
    if (opts.all.iq && opts.file.empty() && !opts.all.rate_given) {
        std::fprintf(stderr, "--iq on standard input needs --rate\n");
        return 1;
    }
    if (opts.all.start_time_given && !recording) {
        std::fprintf(stderr, "--start-time is for --file and --stdin; a device keeps the wall clock\n");
        return 1;
    }
    // Being static, it can also be used by the lambdas below, which capture nothing. It is built
    // only after the options have passed.
    static AllRun run(opts);
    if (recording)
        run.time_by_audio(opts.all.start_time_given ? opts.all.start_time : std::time(nullptr));
    // Done before any input is opened, so a port that cannot be had ends the run at once.
    if (opts.all.spots_port > 0 && !run.serve_spots(opts.all.spots_bind, opts.all.spots_port))
        return 1;
    g_all = &run;
    install_stop_handler();
    const auto keep_going = [] { return g_running.load(); };
    bool input_lost = false;
    // A file takes precedence, even when --stdin was given as well.
    if (!opts.file.empty()) {
        WavSink sink;
        sink.begin = [](float rate_hz) { return run.begin(rate_hz); };
        sink.push = [](const float* samples, int count) { run.push(samples, count); };
        if (opts.all.iq)
            sink.push_pairs = [](const float* i, const float* q, int count) { run.push_iq(i, q, count); };
        sink.keep_going = keep_going;
        read_wav_file(opts.file.c_str(), stderr, sink);
    } else if (use_stdin) {
        const float rate_hz = opts.all.rate_given ? opts.all.rate_hz : kRawRateHz;
        if (!run.begin(rate_hz))
            return 1;
        if (opts.all.iq) {
            std::fprintf(stderr, "Reading raw %s I/Q pairs at %.0f Hz from stdin. Ctrl+C to stop.\n",
                         opts.all.iq_format.c_str(), static_cast<double>(rate_hz));
            // Whatever is not s16 is read as f32; refused_all_option has let only these two
            // through.
            read_raw_iq(stdin, opts.all.iq_format == "s16" ? IqFormat::s16 : IqFormat::f32,
                        [](const float* i, const float* q, int count) { run.push_iq(i, q, count); }, keep_going);
        } else {
            if (opts.all.rate_given)
                std::fprintf(stderr, "Reading raw f32le mono at %.0f Hz from stdin. Ctrl+C to stop.\n",
                             static_cast<double>(rate_hz));
            else
                std::fprintf(stderr, "Reading raw f32le 8kHz mono from stdin. Ctrl+C to stop.\n");
            read_raw(stdin, [](const float* samples, int count) { run.push(samples, count); }, keep_going);
        }
    } else {
        // Static like the run, for a stream thread that may still call in after the capture has
        // returned.
        static LiveSink sink;
        sink.begin = [](float rate_hz) { return run.begin(rate_hz); };
        sink.push = push_live;
        sink.announce = [] { std::fprintf(stderr, "Decoding every signal in the passband\n"); };
        const LiveEnd end = run_live_capture(opts.device, sink);
        // Nothing was decoded, so there is nothing to finish.
        if (end == LiveEnd::start_failed)
            return 1;
        input_lost = end == LiveEnd::input_lost;
    }
    // A lost input still ends in order, so the text and spots so far are out.
    const int status = run.finish();
    // A lost input gives status 1 even when everything up to then was written out.
    return input_lost ? 1 : status;
}
