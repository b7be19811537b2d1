// A spot as dahrx reports it, and the DX-cluster line logging programs parse.
#pragma once

#include <ctime>
#include <string>

struct Spot {
    std::string call;
    float freq_khz = 0.0f;
    float snr_db = 0.0f;
    float wpm = 0.0f;
    std::time_t time = 0;
    bool cq = false;  // the station called CQ or TEST
};

// The usual columns: "DX de <own>-#: <kHz> <call> CW <snr> dB <wpm> WPM [CQ]
// <hhmm>Z" in UTC.
std::string spot_line(const std::string& own_call, const Spot& spot);
