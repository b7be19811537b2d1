/*
 * Draws a transient progress line for a long recording. begin() decides whether this recording
 * gets a line and starts the clock, update() redraws at a limited rate, and end() blanks what is
 * left. The width of the last drawing ties them together: it tells whether anything is on the
 * screen and how much must be covered.
 */
#include "progress_line.h"

#include "timestamp.h"

#include <sys/stat.h>
#include <unistd.h>

ProgressLine::ProgressLine(std::FILE* out, bool enabled) : out_(out), enabled_(enabled)
{
}

void ProgressLine::begin(double duration_s)
{
    active_ = enabled_ && duration_s > kMinDurationS;
    duration_s_ = duration_s;
    started_ = Clock::now();
    drawn_width_ = 0;
}

void ProgressLine::update(double position_s)
{
    if (!active_)
        return;
    const Clock::time_point now = Clock::now();
    const std::chrono::duration<double> since_drawn = now - drawn_;
    // A width of 0 means nothing is drawn yet, so the first update skips the 0.25 s wait.
    if (drawn_width_ > 0 && since_drawn.count() < 1.0 / kRedrawsPerSecond)
        return;
    drawn_ = now;

    std::string line = clock_text(position_s) + " / " + clock_text(duration_s_);
    const std::chrono::duration<double> elapsed = now - started_;
    if (elapsed.count() > 0.0) {
        char speed[48];
        // 120 s decoded in 2 s of wall time shows as 60x.
        std::snprintf(speed, sizeof speed, "  %.0fx real time", position_s / elapsed.count());
        line += speed;
    }
    // Blanks cover what a longer earlier line left behind.
    const size_t width = line.size();
    if (width < drawn_width_)
        line.append(drawn_width_ - width, ' ');
    std::fprintf(out_, "\r%s\r", line.c_str());
    std::fflush(out_);
    drawn_width_ = width;
}

void ProgressLine::end()
{
    if (active_ && drawn_width_ > 0) {
        std::fprintf(out_, "\r%s\r", std::string(drawn_width_, ' ').c_str());
        std::fflush(out_);
    }
    active_ = false;
    drawn_width_ = 0;
}

bool ProgressLine::terminal_free_for_it()
{
    if (!isatty(STDERR_FILENO))
        return false;
    if (!isatty(STDOUT_FILENO))
        return true;
    struct stat err_info, out_info;
    if (fstat(STDERR_FILENO, &err_info) != 0 || fstat(STDOUT_FILENO, &out_info) != 0)
        return false;
    // Two terminals with the same device number are one screen.
    return err_info.st_rdev != out_info.st_rdev;
}
