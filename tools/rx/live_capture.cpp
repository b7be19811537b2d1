#include "live_capture.h"

#include "decoder_session.h"

#include <portaudio.h>

#include <cstdio>
#include <functional>

namespace {

constexpr unsigned long kFramesPerBuffer = 512;
constexpr double kFallbackLatencyS = 0.1;
constexpr float kFallbackRateHz = 44100.0f;
constexpr long kStopPollMs = 100;

// Runs on PortAudio's audio thread: the decoder and all its callbacks run here.
int pa_callback(const void* input, void* /*output*/, unsigned long frames,
                const PaStreamCallbackTimeInfo* /*time*/, PaStreamCallbackFlags /*flags*/,
                void* user)
{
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

int fail_and_terminate(int status)
{
    Pa_Terminate();
    return status;
}

}  // namespace

int list_input_devices()
{
    const PaError init = Pa_Initialize();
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

int run_live_capture(const std::string& device_match, float freq_hz)
{
    LiveSink sink;
    sink.begin = [](float rate_hz) {
        if (recreate_decoder(rate_hz))
            return true;
        std::fprintf(stderr, "Failed to recreate decoder\n");
        return false;
    };
    sink.push = push_samples;
    sink.announce = [freq_hz] {
        if (freq_hz > 0.0f)
            std::fprintf(stderr, "Locked to %.0f Hz\n", static_cast<double>(freq_hz));
        else
            std::fprintf(stderr, "Auto-detecting CW tone (300–1200 Hz)\n");
    };
    const int status = run_live_capture(device_match, sink);
    if (status != 0) {
        dahdit_destroy(g_ctx);
        g_ctx = nullptr;
    }
    return status;
}

int run_live_capture(const std::string& device_match, const LiveSink& sink)
{
    const PaError init = Pa_Initialize();
    if (init != paNoError) {
        std::fprintf(stderr, "PortAudio init failed: %s\n", Pa_GetErrorText(init));
        return 1;
    }
    const PaDeviceIndex device = choose_device(device_match);
    if (device == paNoDevice) {
        std::fprintf(stderr, "No input device found\n");
        return fail_and_terminate(1);
    }

    const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
    const float rate_hz = info ? static_cast<float>(info->defaultSampleRate) : kFallbackRateHz;
    if (!sink.begin(rate_hz))
        return fail_and_terminate(1);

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
        return fail_and_terminate(1);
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
        return fail_and_terminate(1);
    }
    while (g_running.load())
        Pa_Sleep(kStopPollMs);
    Pa_StopStream(stream);
    Pa_CloseStream(stream);
    Pa_Terminate();
    return 0;
}
