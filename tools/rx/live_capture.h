// Live capture from a PortAudio input device, and the device list.
#pragma once

#include <functional>
#include <string>

// Where captured audio goes: begin is told the device's rate before the
// stream starts (false stops with status 1, its message already written);
// push runs on PortAudio's audio thread with every block; announce, if set,
// adds a line to the "Listening on" notice.
struct LiveSink {
    std::function<bool(float rate_hz)> begin;
    void (*push)(const float* samples, int count) = nullptr;
    std::function<void()> announce;
};

// Prints every device with input channels to standard output. Returns the
// exit status: 1 when PortAudio cannot be initialised.
int list_input_devices();

enum class LiveEnd {
    stopped,       // g_running was cleared
    input_lost,    // the stream died while running; reported, the decoder is kept
    start_failed,  // reported; the decoder is already destroyed
};

// Captures from the first input device whose name contains device_match
// (the default input device when empty or unmatched) until g_running is
// cleared or the stream dies: it stops, or delivers nothing for 3 s.
// With freq_hz 0 it announces the tone search over min_hz to max_hz.
LiveEnd run_live_capture(const std::string& device_match, float freq_hz, float min_hz, float max_hz);

// Captures from the device chosen as above into sink, ending as above; a
// start-up failure is reported, and what sink.begin made is the caller's.
// After a lost input the stream may outlive the call, so sink must too.
LiveEnd run_live_capture(const std::string& device_match, const LiveSink& sink);
