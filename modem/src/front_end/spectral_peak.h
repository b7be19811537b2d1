#ifndef DAHDIT_SPECTRAL_PEAK_H
#define DAHDIT_SPECTRAL_PEAK_H

#include <algorithm>
#include <cmath>

namespace dahdit_internal {

// Where between bins a tone sits: the vertex of a parabola through the log
// powers of the peak bin and its two neighbours, in bins from the peak
// (within ±0.5); 0 when the three do not bend down. With a Hann window this
// places a tone to within a hertz or two.
inline float parabolic_peak_offset(float below, float peak, float above)
{
    constexpr float TINY_POWER = 1e-30f;  // keeps the logarithm finite
    const float a = std::log(std::max(below, TINY_POWER));
    const float b = std::log(std::max(peak, TINY_POWER));
    const float c = std::log(std::max(above, TINY_POWER));
    const float curvature = a - 2.0f * b + c;
    if (!(curvature < 0.0f))
        return 0.0f;
    return std::clamp(0.5f * (a - c) / curvature, -0.5f, 0.5f);
}

}  // namespace dahdit_internal

#endif
