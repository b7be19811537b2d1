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

// Captures from the first input device whose name contains device_match
// (the default input device when empty or unmatched) until g_running is
// cleared. Returns 0 after a stop, or 1 for a start-up failure, which has
// been reported and after which the decoder is already destroyed.
int run_live_capture(const std::string& device_match, float freq_hz);

// Captures from the device chosen as above into sink until g_running is
// cleared. Returns 0 after a stop, or 1 for a start-up failure, reported.
int run_live_capture(const std::string& device_match, const LiveSink& sink);
