// dahtx: text to a Morse tone, written as a WAV file or played once.
#include "dahdit.h"
#include "options.h"
#include "playback.h"
#include "wav_writer.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

struct SamplesDeleter {
    void operator()(float* p) const { dahdit_free(p); }
};
using Samples = std::unique_ptr<float, SamplesDeleter>;

// Stands in for a NUL byte: the encoder reads a zero-terminated text, and
// ASCII's own substitute character is one the Morse table does not know.
constexpr char NUL_STAND_IN = '\x1a';

// Everything on standard input, byte for byte; a NUL is sent as the
// unknown character it is, and the rest of its line is kept.
std::string read_text(std::FILE* in)
{
    std::string text;
    char piece[65536];
    size_t n = 0;
    while ((n = std::fread(piece, 1, sizeof piece, in)) > 0)
        text.append(piece, n);
    for (char& c : text)
        if (c == '\0')
            c = NUL_STAND_IN;
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n'))
        text.pop_back();
    return text;
}

int write_output(const std::string& path, const float* samples, int count, float sample_rate_hz)
{
    if (path.empty()) {
        if (!dahtx::write_wav(stdout, samples, count, sample_rate_hz)) {
            std::fprintf(stderr, "Cannot write to standard output\n");
            return EXIT_FAILURE;
        }
        return EXIT_SUCCESS;
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "Cannot open %s\n", path.c_str());
        return EXIT_FAILURE;
    }
    // Only a regular file is removed after a failed write: a device such as
    // /dev/full must survive.
    struct stat st{};
    const bool regular = fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode);
    const bool written = dahtx::write_wav(file, samples, count, sample_rate_hz);
    const bool closed = std::fclose(file) == 0;
    if (written && closed)
        return EXIT_SUCCESS;
    if (regular && std::remove(path.c_str()) == 0)
        std::fprintf(stderr, "Cannot write %s (incomplete file removed)\n", path.c_str());
    else
        std::fprintf(stderr, "Cannot write %s\n", path.c_str());
    return EXIT_FAILURE;
}

int run(const dahtx::Options& o)
{
    std::string text = o.text;
    if (text.empty())
        text = read_text(stdin);
    if (text.empty()) {
        std::fprintf(stderr, "No text to encode\n");
        return EXIT_FAILURE;
    }

    dahdit_tx_config_t config = dahdit_tx_default_config();
    config.sample_rate = o.sample_rate_hz;
    config.freq = o.freq_hz;
    config.amplitude = o.amplitude;
    config.wpm = o.wpm;
    config.rise_ms = o.rise_ms;
    // Refused before encoding, and before an existing output file is
    // truncated: a WAV cannot hold more than 4 GiB.
    if (!o.play) {
        const int length = dahdit_encode_length(text.c_str(), &config);
        if (length >= 0 && !dahtx::wav_fits(length)) {
            std::fprintf(stderr, "Too long for a WAV file: %d samples (over 4 GiB)\n", length);
            return EXIT_FAILURE;
        }
    }
    float* raw = nullptr;
    int count = 0;
    if (dahdit_encode(text.c_str(), &config, &raw, &count) != 0) {
        std::fprintf(stderr, "Encoding failed\n");
        return EXIT_FAILURE;
    }
    const Samples samples(raw);
    const float seconds = static_cast<float>(count) / config.sample_rate;
    std::fprintf(stderr, "Encoded: %d samples (%.2f s) at %d WPM, %.0f Hz\n", count, static_cast<double>(seconds),
                 config.wpm, static_cast<double>(config.freq));

    if (o.play) {
        std::string error;
        if (!dahtx::play_samples(samples.get(), count, config.sample_rate, error)) {
            std::fprintf(stderr, "Playback failed: %s\n", error.c_str());
            return EXIT_FAILURE;
        }
        return EXIT_SUCCESS;
    }
    return write_output(o.output_path, samples.get(), count, config.sample_rate);
}

}  // namespace

int main(int argc, char** argv)
{
    const dahtx::ParseResult parsed = dahtx::parse_options(argc, argv);
    switch (parsed.action) {
    case dahtx::Action::Help:
        dahtx::print_usage(stdout, argc > 0 ? argv[0] : "dahtx");
        return EXIT_SUCCESS;
    case dahtx::Action::Version:
        dahtx::print_version(stdout);
        return EXIT_SUCCESS;
    case dahtx::Action::Unknown:
        std::fprintf(stderr, "Unknown option: %s\n", parsed.unknown.c_str());
        return EXIT_FAILURE;
    case dahtx::Action::Run:
        break;
    }
    const std::string problem = dahtx::range_error(parsed.options);
    if (!problem.empty()) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        return EXIT_FAILURE;
    }
    return run(parsed.options);
}
