// I/Q to audio: a complex tone at an offset from the centre comes out as a
// real tone at half the I/Q rate plus that offset, on either side of the
// centre, with its mirror image (what a plain real-part conversion would
// leave) far below it across the usable share of the slice.
#include "iq_to_real.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Power of out at tone_hz (rate_hz), by correlation over the whole block.
double power_at(const std::vector<float>& out, double tone_hz, double rate_hz)
{
    double re = 0.0, im = 0.0;
    for (size_t n = 0; n < out.size(); ++n) {
        const double phase = 2.0 * kPi * tone_hz * static_cast<double>(n) / rate_hz;
        re += static_cast<double>(out[n]) * std::cos(phase);
        im += static_cast<double>(out[n]) * std::sin(phase);
    }
    const double size = static_cast<double>(out.size());
    return (re * re + im * im) / (size * size);
}

TEST(IqToReal, PutsEachOffsetAboveHalfTheRateWithItsMirrorFarBelow)
{
    constexpr double kRateHz = 48000.0;
    constexpr int kPairs = 48000;
    const double usable_hz = static_cast<double>(IqToReal::kUsableShare) * kRateHz / 2.0;
    for (const double offset_hz : {-usable_hz, -9000.0, -250.0, 0.0, 1234.0, 15000.0, usable_hz}) {
        std::vector<float> i(kPairs), q(kPairs);
        for (int n = 0; n < kPairs; ++n) {
            const double phase = 2.0 * kPi * offset_hz * n / kRateHz;
            i[static_cast<size_t>(n)] = static_cast<float>(0.5 * std::cos(phase));
            q[static_cast<size_t>(n)] = static_cast<float>(0.5 * std::sin(phase));
        }
        IqToReal convert;
        std::vector<float> out(2 * kPairs);
        // In uneven blocks: the filter's state carries across them.
        for (int at = 0; at < kPairs;) {
            const int count = std::min(kPairs - at, 1 + at % 997);
            convert.convert(i.data() + at, q.data() + at, count, out.data() + 2 * at);
            at += count;
        }
        const std::vector<float> settled(out.begin() + 1000, out.end());
        const double tone = power_at(settled, kRateHz / 2.0 + offset_hz, 2.0 * kRateHz);
        // A real tone of amplitude 0.5 has this power at its frequency.
        EXPECT_NEAR(10.0 * std::log10(tone / 0.0625), 0.0, 0.1) << offset_hz;
        if (offset_hz != 0.0) {
            const double mirror = power_at(settled, kRateHz / 2.0 - offset_hz, 2.0 * kRateHz);
            EXPECT_LT(10.0 * std::log10(mirror / tone), -40.0) << offset_hz;
        }
    }
}

TEST(IqToReal, ResetEqualsAFreshConverter)
{
    std::vector<float> i(500), q(500);
    for (size_t n = 0; n < i.size(); ++n) {
        i[n] = static_cast<float>(std::sin(0.01 * static_cast<double>(n * n)));
        q[n] = static_cast<float>(std::cos(0.02 * static_cast<double>(n)));
    }
    IqToReal used;
    std::vector<float> first(1000), again(1000);
    used.convert(i.data(), q.data(), 500, first.data());
    used.reset();
    used.convert(i.data(), q.data(), 500, again.data());
    EXPECT_EQ(first, again);
}

}  // namespace
