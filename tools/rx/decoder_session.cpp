/*
 * Feeds sample blocks to a single decoder and fans out what it reports: characters go to the text
 * output, the log and the UDP sender, while the element and status traces go to standard error.
 * Each block passes through push_samples, which moves the stream clock before it runs the decoder.
 * g_opts must be set before create_decoder, which reads it, as do the callbacks. A run closes with
 * push_closing_silence and then end_of_run, after which there is no decoder left to push to.
 */
#include "decoder_session.h"

#include <signal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

Options* g_opts = nullptr;
dahdit* g_ctx = nullptr;
std::atomic<bool> g_running{true};
LogFile g_log;
UdpSender g_udp;
std::unique_ptr<TextOutput> g_text;

static_assert(std::atomic<bool>::is_always_lock_free, "the stop flag is set from a signal handler");

namespace {

// Samples pushed at the current rate, plus the seconds of any decoder
// before it, so the clock survives a re-creation.
double g_clock_base_s = 0.0;
double g_clock_samples = 0.0;
float g_clock_rate_hz = 8000.0f;

// Marks of at least this length are drawn as dashes, whatever the speed.
constexpr float kDashTraceMs = 80.0f;

void on_char(char ch, float confidence, void* /*user*/)
{
    float freq_hz = 0.0f;
    float wpm = 0.0f;
    dahdit_get_status(g_ctx, &freq_hz, &wpm, nullptr);
    // main creates g_text only after the first create_decoder, hence the null test here and in the
    // other callbacks.
    if (g_text)
        g_text->write_char(ch, confidence, freq_hz, wpm, stream_seconds());
    g_log.write_char(ch, std::time(nullptr));
    g_udp.write_char(ch);
}

void on_element(int is_mark, float duration_ms, float confidence, void* /*user*/)
{
    // Spaces reach the text output whether or not the trace is on, so this stays ahead of the
    // elements test.
    if (g_text && !is_mark)
        g_text->note_space(static_cast<double>(duration_ms) / 1000.0);
    if (!g_opts->elements)
        return;
    if (!is_mark) {
        std::fputc('_', stderr);
        return;
    }
    // With a dot lasting 1200/WPM ms, a 20 WPM dot (60 ms) prints as "." but a 10 WPM dot (120 ms)
    // prints as "-".
    std::fprintf(stderr, "%s(%.0fms,%.0f%%)", duration_ms < kDashTraceMs ? "." : "-",
                 static_cast<double>(duration_ms), static_cast<double>(confidence * 100.0f));
}

void on_provisional(int withdrawn, const char* text, int length, void* /*user*/)
{
    if (g_text)
        g_text->write_provisional(withdrawn, text, length);
}

void on_status(float freq_hz, float wpm, float snr_db, void* /*user*/)
{
    if (!g_opts->status)
        return;
    std::fprintf(stderr, "\r[%.0f Hz | %.1f WPM | SNR %.1f dB]  ", static_cast<double>(freq_hz),
                 static_cast<double>(wpm), static_cast<double>(snr_db));
    std::fflush(stderr);
}

void on_signal(int)
{
    g_running.exchange(false);
}

}  // namespace

bool create_decoder(float sample_rate_hz)
{
    dahdit_config_t config = dahdit_default_config();
    config.sample_rate = sample_rate_hz;
    config.tone_freq = g_opts->freq;
    config.afc = g_opts->no_afc ? 0 : 1;
    config.squelch = g_opts->squelch;
    // Zero or a negative speed keeps the library's default, here and for wpm_max.
    if (g_opts->wpm > 0)
        config.wpm_hint = static_cast<float>(g_opts->wpm);
    if (g_opts->wpm_max > 0)
        config.wpm_max = static_cast<float>(g_opts->wpm_max);
    config.tone_freq_min = search_min_hz(*g_opts);
    config.tone_freq_max = search_max_hz(*g_opts);
    config.fading_envelope = g_opts->fading_envelope ? 1 : 0;
    config.matched_bandwidth = g_opts->matched_bandwidth ? 1 : 0;
    config.soft_decoding = g_opts->soft ? 1 : 0;
    dahdit* decoder = dahdit_create(&config);
    if (!decoder)
        return false;
    dahdit_set_char_cb(decoder, on_char, nullptr);
    dahdit_set_element_cb(decoder, on_element, nullptr);
    dahdit_set_status_cb(decoder, on_status, nullptr);
    if (g_opts->provisional)
        dahdit_set_provisional_cb(decoder, on_provisional, nullptr);
    g_ctx = decoder;
    // Must run before the next two lines, because stream_seconds still needs the old count and
    // rate. After 16000 samples at 8000 Hz the base becomes 2.0 s; with the rate already at 44100
    // it would come out as 0.36 s.
    g_clock_base_s = stream_seconds();
    g_clock_samples = 0.0;
    g_clock_rate_hz = sample_rate_hz;
    return true;
}

bool recreate_decoder(float sample_rate_hz)
{
    dahdit_destroy(g_ctx);
    // If creation then fails, g_ctx stays null instead of pointing at the destroyed decoder.
    g_ctx = nullptr;
    return create_decoder(sample_rate_hz);
}

void push_samples(const float* samples, int count)
{
    // Counted before the push, so a callback raised by this block sees the time at the block's
    // end.
    g_clock_samples += count;
    dahdit_push(g_ctx, samples, count);
}

void push_closing_silence()
{
    constexpr int kBlockSamples = 4096;
    static const float zeros[kBlockSamples] = {};
    // At 8000 Hz this pushes 4096 and then 3904 samples.
    for (long left = std::lround(g_clock_rate_hz); left > 0; left -= kBlockSamples)
        push_samples(zeros, static_cast<int>(std::min<long>(left, kBlockSamples)));
}

double stream_seconds()
{
    return g_clock_base_s + g_clock_samples / static_cast<double>(g_clock_rate_hz);
}

void install_stop_handler()
{
    // Without SA_RESTART a blocking read of standard input returns at the
    // signal, so the end-of-run steps still run.
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A reader of standard output that exits must not kill the run: the log
    // and the UDP peer keep their text, and the failed writes are reported at
    // the end.
    signal(SIGPIPE, SIG_IGN);
}

int end_of_run()
{
    int status = 0;
    g_udp.finish();
    if (g_text) {
        g_text->finish();
        // The stream's error flag is sticky, so a write that failed much earlier in the run is
        // still found here.
        if (std::ferror(stdout)) {
            std::fprintf(stderr, "Cannot write decoded text to standard output\n");
            status = 1;
        }
    }
    if (const int error = g_log.close()) {
        std::fprintf(stderr, "%s: %s\n", g_opts->log.c_str(), std::strerror(error));
        status = 1;
    }
    dahdit_destroy(g_ctx);
    g_ctx = nullptr;
    return status;
}
