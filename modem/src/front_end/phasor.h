// A unit complex number turned sample by sample: an oscillator that costs a
// few products per sample where sine and cosine cost a library call each.
#pragma once

#include <cmath>

namespace dahdit_internal {

struct Phasor {
    float re = 1.0f;  // cosine of the angle
    float im = 0.0f;  // sine

    void point_at(float angle_rad)
    {
        re = std::cos(angle_rad);
        im = std::sin(angle_rad);
    }

    void turn(const Phasor& by)
    {
        const float turned_re = re * by.re - im * by.im;
        im = im * by.re + re * by.im;
        re = turned_re;
    }

    // A turn by a small angle, |angle_rad| <= SMALL_ANGLE_RAD, from the
    // Taylor series: the first omitted terms stay below 1e-9.
    static Phasor small_turn(float angle_rad)
    {
        const float a2 = angle_rad * angle_rad;
        Phasor turn;
        turn.re = 1.0f + a2 * (-1.0f / 2.0f + a2 * (1.0f / 24.0f + a2 * (-1.0f / 720.0f)));
        turn.im = angle_rad * (1.0f + a2 * (-1.0f / 6.0f + a2 * (1.0f / 120.0f + a2 * (-1.0f / 5040.0f))));
        return turn;
    }
    static constexpr float SMALL_ANGLE_RAD = 0.25f;

    // Turned phasors drift off the unit circle and off their angle by about
    // an ulp per turn; restarting from the angle this often keeps the error
    // within a few millionths.
    static constexpr int EXACT_INTERVAL = 64;
};

}  // namespace dahdit_internal
