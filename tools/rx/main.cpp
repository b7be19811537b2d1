// dahrx: decodes Morse code from a WAV file, raw samples on standard input
// or a live audio input device.
#include "all_mode.h"
#include "dahdit.h"
#include "decoder_session.h"
#include "live_capture.h"
#include "options.h"
#include "progress_line.h"
#include "raw_reader.h"
#include "timestamp.h"
#include "usage.h"
#include "wav_reader.h"

#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <memory>

namespace {

// Files and standard input start at the decoder's own rate; live capture
// re-creates the decoder at the device's rate.
constexpr float kStreamRateHz = 8000.0f;
constexpr float kProvisionalLiveRateHz = 44100.0f;

enum class Source { wav_file, raw_stdin, live };

Source source_of(const Options& opts)
{
    if (!opts.file.empty())
        return Source::wav_file;
    return opts.use_stdin ? Source::raw_stdin : Source::live;
}

bool keep_going()
{
    return g_running.load();
}

// Plain text lines carry the position in a recording, or the local time of
// a live stream.
TextOutput::LineLabel line_label(const Options& opts, Source source)
{
    if (!opts.timestamps)
        return {};
    if (source == Source::wav_file)
        return offset_text;
    return [](double) { return local_time_text(std::time(nullptr)); };
}

void run_wav_file(const char* path, const Options& opts)
{
    // The status line and the element trace use standard error themselves.
    ProgressLine progress(stderr, !opts.status && !opts.elements && ProgressLine::terminal_free_for_it());
    WavSink sink;
    sink.begin = recreate_decoder;
    sink.push = [&progress](const float* samples, int count) {
        push_samples(samples, count);
        progress.update(stream_seconds());
    };
    sink.keep_going = keep_going;
    sink.data_begins = [&progress](double duration_s) { progress.begin(duration_s); };
    sink.data_ends = [&progress] { progress.end(); };
    read_wav_file(path, stderr, sink);
}

void run_raw_stdin()
{
    std::fprintf(stderr, "Reading raw f32le 8kHz mono from stdin. Ctrl+C to stop.\n");
    read_raw(stdin, push_samples, keep_going);
}

}  // namespace

int main(int argc, char** argv)
{
    static Options opts;
    g_opts = &opts;

    const ParseResult parsed = parse_options(argc, argv, opts);
    switch (parsed.action) {
    case ParseAction::help:
        print_usage(stdout, argv[0], dahdit_version());
        return 0;
    case ParseAction::version:
        print_version(stdout, dahdit_version());
        return 0;
    case ParseAction::unknown_option:
        std::fprintf(stderr, "Unknown option: %s\n", parsed.bad_argument.c_str());
        return 1;
    case ParseAction::run:
        break;
    }

    if (opts.list_devices)
        return list_input_devices();
    if (opts.all.enabled)
        return run_all(opts);
    if (opts.freq_min < 0.0f || opts.freq_max < 0.0f || !(search_min_hz(opts) < search_max_hz(opts))) {
        // The range as given, defaults filled in where an option is absent.
        const float min_hz = opts.freq_min < 0.0f ? opts.freq_min : search_min_hz(opts);
        const float max_hz = opts.freq_max < 0.0f ? opts.freq_max : search_max_hz(opts);
        std::fprintf(stderr, "Tone search range %.0f–%.0f Hz: --freq-min must be positive and below --freq-max\n",
                     static_cast<double>(min_hz), static_cast<double>(max_hz));
        return 1;
    }
    if (opts.provisional && !opts.json) {
        // Plain text is what scripts read: it never carries withdrawn text.
        std::fprintf(stderr, "--provisional needs --json\n");
        return 1;
    }
    if (opts.provisional && !opts.soft) {
        // The key-down decisions give their text at once, as final text.
        std::fprintf(stderr, "--provisional needs soft decisions, not --hard\n");
        return 1;
    }
    if (!opts.log.empty()) {
        if (!g_log.open(opts.log)) {
            std::perror(opts.log.c_str());
            return 1;
        }
        std::fprintf(stderr, "Logging to: %s\n", opts.log.c_str());
    }
    if (!opts.udp.empty() && !g_udp.open(opts.udp, stderr))
        return 1;
    if (opts.file.empty() && opts.device.empty() && !opts.use_stdin && !isatty(STDIN_FILENO))
        opts.use_stdin = true;

    install_stop_handler();
    const Source source = source_of(opts);
    if (!create_decoder(source == Source::live ? kProvisionalLiveRateHz : kStreamRateHz)) {
        std::fprintf(stderr, "Failed to create decoder\n");
        return 1;
    }
    g_text = std::make_unique<TextOutput>(stdout, opts.json, line_label(opts, source));

    bool input_lost = false;
    switch (source) {
    case Source::wav_file:
        run_wav_file(opts.file.c_str(), opts);
        break;
    case Source::raw_stdin:
        run_raw_stdin();
        break;
    case Source::live: {
        // Without the tone search the decoder sits on 800 Hz: announce that,
        // not a search that will not happen.
        const LiveEnd end = run_live_capture(opts.device, opts.freq > 0.0f || !opts.no_afc ? opts.freq : 800.0f,
                                             search_min_hz(opts), search_max_hz(opts));
        if (end == LiveEnd::start_failed)
            return 1;
        input_lost = end == LiveEnd::input_lost;
        break;
    }
    }
    // A lost input still ends the run in order, so the text decoded so far
    // reaches standard output, the log and the UDP peer.
    push_closing_silence();
    const int status = end_of_run();
    return input_lost ? 1 : status;
}
