// Tells the digital silence a stream may open with from its first sound.
#pragma once

#include <algorithm>
#include <cmath>

namespace dahdit_internal {

// A sound server or a null sink sends exact zeros before the first audio,
// and a recording may open on zeros dithered by a 16-bit step or so. Taken
// for audio, such a lead-in teaches the trackers and the tone search that
// the band is quiet, and the first noise then passes for a signal.
//
// What counts as silence is judged from what the stream has shown, so a
// quiet signal (a float recording at -90 dBFS, say) is still sound:
// - exact zeros are silence;
// - quiet audio at the level of dither is a floor while it stays steady;
//   it is sound once something rises far above it, once it stops for a
//   stretch of exact zeros and starts again (a floor does not, a keyed
//   signal does), and once it has held for longer than any lead-in (it was
//   the band itself);
// - quieter audio is the noise of a float stream: sound.
// Audio above two 16-bit steps (dither after rate conversion stays below)
// is sound at once, as is everything after the first sound.
class LeadInSilence {
public:
    void reset() { *this = LeadInSilence(); }

    // Call once per sample, in order, until it first returns false.
    bool silent(float y)
    {
        if (sound_)
            return false;
        const float a = std::fabs(y);
        if (!(a < QUIET))
            return hear();
        if (a == 0.0f) {
            if (floor_samples_ > 0) {
                zeros_shown_ = zeros_shown_ || ++zero_run_ >= ZERO_STRETCH;
                ++quiet_samples_;
            }
            return true;
        }
        if (zeros_shown_ || (floor_samples_ >= RISE_SAMPLES && a > FAR_ABOVE * first_peak_))
            return hear();
        zero_run_ = 0;
        floor_ = std::max(floor_, a);
        if (floor_samples_ < RISE_SAMPLES)
            first_peak_ = floor_;
        if (++floor_samples_ >= FLOOR_SAMPLES && floor_ < DITHER)
            return hear();
        if (++quiet_samples_ >= LONGEST_LEAD_IN)
            return hear();
        return true;
    }

private:
    bool hear()
    {
        sound_ = true;
        return false;
    }

    static constexpr float QUIET = 2.0f / 32768.0f;   // -84 dBFS
    static constexpr int ZERO_STRETCH = 64;           // 8 ms: dither never holds zero that long
    // A floor is steady from its first samples on; audio that rises far
    // above them is a signal starting (the resampler's own start from silence
    // takes up to 6 of them).
    static constexpr int RISE_SAMPLES = 16;
    static constexpr int FLOOR_SAMPLES = 80;  // 10 ms to see a floor's peaks
    // A floor that never reaches half a 16-bit step is no dither but the
    // quiet noise of a float stream, which the trackers must learn.
    static constexpr float DITHER = 0.5f / 32768.0f;
    static constexpr float FAR_ABOVE = 2.5f;          // 8 dB over the floor's peak
    static constexpr int LONGEST_LEAD_IN = 3 * 8000;  // samples at the internal rate

    bool sound_ = false;
    bool zeros_shown_ = false;
    int zero_run_ = 0;
    float floor_ = 0.0f;       // peak of the floor so far
    float first_peak_ = 0.0f;  // and of its first samples
    int floor_samples_ = 0;   // non-zero quiet samples
    int quiet_samples_ = 0;   // since the first of them
};

}  // namespace dahdit_internal
