#include "front_end/biquad.h"

#include "front_end/input_resampler.h"

#include <cmath>

namespace dahdit_internal {

namespace {
constexpr float PI = 3.14159265f;
constexpr float SQRT_HALF = 0.70710677f;  // Butterworth Q
// The 50 Hz design, fixed so the default does not depend on libm rounding.
constexpr BiquadCoefficients LOWPASS_50_HZ = {0.00037506962f, 0.00075013924f, 0.00037506962f,
                                              -1.9444776f, 0.9459779f};
}  // namespace

BiquadCoefficients butterworth_lowpass(float cutoff_hz)
{
    if (!(cutoff_hz > 0.0f))
        return LOWPASS_50_HZ;
    const float k = 2.0f * std::tan(PI * cutoff_hz / INTERNAL_RATE_HZ);
    const float k2 = k * k;
    const float w = 4.0f + 2.0f * k / SQRT_HALF + k2;
    const float b0 = k2 / w;
    return {b0, 2.0f * b0, b0, (2.0f * k2 - 8.0f) / w, (k2 + 4.0f - 2.0f * k / SQRT_HALF) / w};
}

}  // namespace dahdit_internal
