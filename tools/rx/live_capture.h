// Live capture from a PortAudio input device, and the device list.
#pragma once

#include <string>

// Prints every device with input channels to standard output. Returns the
// exit status: 1 when PortAudio cannot be initialised.
int list_input_devices();

// Captures from the first input device whose name contains device_match
// (the default input device when empty or unmatched) until g_running is
// cleared. Returns 0 after a stop, or 1 for a start-up failure, which has
// been reported and after which the decoder is already destroyed.
// With freq_hz 0 it announces the tone search over min_hz to max_hz.
int run_live_capture(const std::string& device_match, float freq_hz, float min_hz, float max_hz);
