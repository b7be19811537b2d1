// One self-overwriting line on a terminal that shows how far the decoding of
// a long recording has got: position, length and decoding speed.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

class ProgressLine {
public:
    // Recordings up to this long are over before a progress line helps.
    static constexpr double kMinDurationS = 60.0;
    // Redraws are limited to this many per second of wall time.
    static constexpr double kRedrawsPerSecond = 4.0;

    // enabled: whether a line may be drawn at all (see wanted_for_stderr).
    ProgressLine(std::FILE* out, bool enabled);

    // Decoding of a recording of duration_s seconds begins now.
    void begin(double duration_s);

    // position_s seconds of the recording are decoded; redraws when the
    // last drawing is old enough, the first time at once.
    void update(double position_s);

    // Removes the line, leaving the cursor where it found it.
    void end();

    // Standard error is a terminal that standard output does not share: the
    // line would otherwise land in the decoded text on the screen.
    static bool terminal_free_for_it();

private:
    using Clock = std::chrono::steady_clock;

    std::FILE* out_;
    bool enabled_;
    bool active_ = false;
    double duration_s_ = 0.0;
    Clock::time_point started_;
    Clock::time_point drawn_;
    size_t drawn_width_ = 0;  // characters of the line on the screen
};
