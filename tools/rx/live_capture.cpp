#include "live_capture.h"

#include "decoder_session.h"
#include "quiet_portaudio.h"

#include <portaudio.h>

#include <atomic>
#include <cstdio>
#include <functional>

namespace {

constexpr unsigned long kFramesPerBuffer = 512;
constexpr double kFallbackLatencyS = 0.1;
constexpr float kFallbackRateHz = 44100.0f;
constexpr long kStopPollMs = 100;
// A stream that delivers nothing this long is dead even when it still calls
// itself active (the ALSA plugin can spin on a server that has gone).
constexpr long kSilentStreamMs = 3000;

// Blocks delivered so far; the waiting thread watches it move.
std::atomic<unsigned long> g_blocks{0};
// Cleared when the stream is given up, so a late block no longer reaches
// the decoder, which the main thread then finishes.
std::atomic<bool> g_delivering{true};

// Runs on PortAudio's audio thread: the decoder and all its callbacks run here.
int pa_callback(const void* input, void* /*output*/, unsigned long frames,
                const PaStreamCallbackTimeInfo* /*time*/, PaStreamCallbackFlags /*flags*/,
                void* user)
{
    if (!g_delivering.load())
        return paAbort;
    g_blocks.fetch_add(1, std::memory_order_relaxed);
    if (input)
        (*static_cast<const LiveSink*>(user)->push)(static_cast<const float*>(input), static_cast<int>(frames));
    return g_running.load() ? paContinue : paComplete;
}

// The first input device whose name contains match, else the default input.
PaDeviceIndex choose_device(const std::string& match)
{
    if (!match.empty()) {
        const PaDeviceIndex count = Pa_GetDeviceCount();
        for (PaDeviceIndex i = 0; i < count; ++i) {
            const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
            if (info && info->maxInputChannels > 0 && info->name &&
                std::string(info->name).find(match) != std::string::npos)
                return i;
        }
    }
    return Pa_GetDefaultInputDevice();
}

// Waits until the user stops the run or the stream dies under it (reported):
// an audio server that goes away or an unplugged device ends the stream, and
// listening on would decode nothing without a word.
LiveEnd wait_for_stop_or_loss(PaStream* stream)
{
    unsigned long blocks_seen = g_blocks.load();
    long silent_ms = 0;
    while (g_running.load()) {
        const PaError active = Pa_IsStreamActive(stream);
        if (active != 1) {
            std::fprintf(stderr, "Audio input lost: %s\n",
                         active < 0 ? Pa_GetErrorText(active) : "the capture stream stopped");
            return LiveEnd::input_lost;
        }
        const unsigned long blocks = g_blocks.load();
        silent_ms = blocks == blocks_seen ? silent_ms + kStopPollMs : 0;
        blocks_seen = blocks;
        if (silent_ms >= kSilentStreamMs) {
            std::fprintf(stderr, "Audio input lost: no audio for %ld s\n", kSilentStreamMs / 1000);
            return LiveEnd::input_lost;
        }
        Pa_Sleep(kStopPollMs);
    }
    return LiveEnd::stopped;
}

LiveEnd fail_and_terminate()
{
    Pa_Terminate();
    return LiveEnd::start_failed;
}

}  // namespace

int list_input_devices()
{
    const PaError init = initialise_portaudio_quietly();
    if (init != paNoError) {
        std::fprintf(stderr, "PortAudio init failed: %s\n", Pa_GetErrorText(init));
        return 1;
    }
    std::printf("Available audio input devices:\n");
    const PaDeviceIndex count = Pa_GetDeviceCount();
    for (PaDeviceIndex i = 0; i < count; ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        if (info && info->maxInputChannels > 0)
            std::printf("  [%d] %s (%.0f Hz, %d ch)\n", i, info->name, info->defaultSampleRate,
                        info->maxInputChannels);
    }
    Pa_Terminate();
    return 0;
}

LiveEnd run_live_capture(const std::string& device_match, float freq_hz, float min_hz, float max_hz)
{
    // Static: after a lost input the stream outlives this call.
    static LiveSink sink;
    sink.begin = [](float rate_hz) {
        if (recreate_decoder(rate_hz))
            return true;
        std::fprintf(stderr, "Failed to recreate decoder\n");
        return false;
    };
    sink.push = push_samples;
    sink.announce = [freq_hz, min_hz, max_hz] {
        if (freq_hz > 0.0f)
            std::fprintf(stderr, "Locked to %.0f Hz\n", static_cast<double>(freq_hz));
        else
            std::fprintf(stderr, "Auto-detecting CW tone (%.0f–%.0f Hz)\n", static_cast<double>(min_hz),
                         static_cast<double>(max_hz));
    };
    const LiveEnd end = run_live_capture(device_match, sink);
    if (end == LiveEnd::start_failed) {
        dahdit_destroy(g_ctx);
        g_ctx = nullptr;
    }
    return end;
}

LiveEnd run_live_capture(const std::string& device_match, const LiveSink& sink)
{
    const PaError init = initialise_portaudio_quietly();
    if (init != paNoError) {
        std::fprintf(stderr, "PortAudio init failed: %s\n", Pa_GetErrorText(init));
        return LiveEnd::start_failed;
    }
    const PaDeviceIndex device = choose_device(device_match);
    if (device == paNoDevice) {
        std::fprintf(stderr, "No input device found\n");
        return fail_and_terminate();
    }

    const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
    const float rate_hz = info ? static_cast<float>(info->defaultSampleRate) : kFallbackRateHz;
    if (!sink.begin(rate_hz))
        return fail_and_terminate();

    PaStreamParameters params{};
    params.device = device;
    params.channelCount = 1;
    params.sampleFormat = paFloat32;
    params.suggestedLatency = info ? info->defaultLowInputLatency : kFallbackLatencyS;
    params.hostApiSpecificStreamInfo = nullptr;
    PaStream* stream = nullptr;
    const PaError open = Pa_OpenStream(&stream, &params, nullptr, static_cast<double>(rate_hz),
                                       kFramesPerBuffer, paClipOff, pa_callback, const_cast<LiveSink*>(&sink));
    if (open != paNoError) {
        std::fprintf(stderr, "Pa_OpenStream failed: %s\n", Pa_GetErrorText(open));
        return fail_and_terminate();
    }

    std::fprintf(stderr, "Listening on: %s @ %.0f Hz. Ctrl+C to stop.\n",
                 info ? info->name : "default", static_cast<double>(rate_hz));
    if (sink.announce)
        sink.announce();

    // A stream that never starts would leave the user listening to nothing.
    const PaError start = Pa_StartStream(stream);
    if (start != paNoError) {
        std::fprintf(stderr, "Pa_StartStream failed: %s\n", Pa_GetErrorText(start));
        Pa_CloseStream(stream);
        return fail_and_terminate();
    }
    const LiveEnd end = wait_for_stop_or_loss(stream);
    if (end == LiveEnd::input_lost) {
        // The stream's thread may be spinning on the vanished server, and
        // stopping, aborting or closing the stream waits for it for ever:
        // the stream is left to the end of the process.
        g_delivering = false;
        return end;
    }
    Pa_StopStream(stream);
    Pa_CloseStream(stream);
    Pa_Terminate();
    return end;
}
