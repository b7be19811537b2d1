// Live capture from a PortAudio input device, and the device list.
#pragma once

#include <string>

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
