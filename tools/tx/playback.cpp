#include "playback.h"

#include "quiet_portaudio.h"

#include <portaudio.h>

namespace dahtx {

namespace {

constexpr unsigned long FRAMES_PER_BUFFER = 512;
constexpr long POLL_MS = 50;
constexpr double FALLBACK_LATENCY_S = 0.1;
// Silence played first: a sound server cuts the start of a new stream, and
// it must cut this rather than the first element's rise.
constexpr double LEAD_S = 0.1;

// Read by the audio thread only while the stream runs.
struct PlaybackState {
    const float* samples;
    int count;
    int position;
    long lead;  // frames of leading silence still to play
};

int play_callback(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                  PaStreamCallbackFlags, void* user)
{
    auto* state = static_cast<PlaybackState*>(user);
    auto* out = static_cast<float*>(output);
    for (unsigned long i = 0; i < frames; ++i) {
        if (state->lead > 0) {
            --state->lead;
            out[i] = 0.0f;
            continue;
        }
        out[i] = state->position < state->count ? state->samples[state->position++] : 0.0f;
    }
    return state->position >= state->count ? paComplete : paContinue;
}

// Pa_Terminate must follow every successful Pa_Initialize, on every path.
class PortAudioSession {
public:
    PortAudioSession() : status_(initialise_portaudio_quietly()) {}
    ~PortAudioSession()
    {
        if (status_ == paNoError)
            Pa_Terminate();
    }
    PaError status() const { return status_; }

private:
    PaError status_;
};

bool fail(std::string& error, const char* what, PaError code)
{
    error = std::string(what) + ": " + Pa_GetErrorText(code);
    return false;
}

}  // namespace

bool play_samples(const float* samples, int count, float sample_rate_hz, std::string& error)
{
    PortAudioSession session;
    if (session.status() != paNoError)
        return fail(error, "cannot initialise PortAudio", session.status());

    PaStreamParameters params{};
    params.device = Pa_GetDefaultOutputDevice();
    if (params.device == paNoDevice) {
        error = "no default output device";
        return false;
    }
    const PaDeviceInfo* info = Pa_GetDeviceInfo(params.device);
    params.channelCount = 1;
    params.sampleFormat = paFloat32;
    params.suggestedLatency = info != nullptr ? info->defaultLowOutputLatency : FALLBACK_LATENCY_S;
    params.hostApiSpecificStreamInfo = nullptr;

    // Any rate PortAudio could open is far inside long; others play no lead.
    const double rate = static_cast<double>(sample_rate_hz);
    const long lead = rate > 0.0 && rate < 1e7 ? static_cast<long>(LEAD_S * rate) : 0;
    PlaybackState state{samples, count, 0, lead};
    PaStream* stream = nullptr;
    PaError err = Pa_OpenStream(&stream, nullptr, &params, static_cast<double>(sample_rate_hz), FRAMES_PER_BUFFER, paClipOff,
                                play_callback, &state);
    if (err != paNoError)
        return fail(error, "cannot open the output stream", err);
    err = Pa_StartStream(stream);
    if (err != paNoError) {
        Pa_CloseStream(stream);
        return fail(error, "cannot start the output stream", err);
    }
    // The callback ends the stream after the last sample; no explicit stop.
    PaError active;
    while ((active = Pa_IsStreamActive(stream)) == 1)
        Pa_Sleep(POLL_MS);
    Pa_CloseStream(stream);
    if (active < 0)
        return fail(error, "playback stopped", active);
    return true;
}

}  // namespace dahtx
