// The band's transform against a plain DFT, and back again.
#include "multi/complex_fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using dahdit_internal::ComplexFft;

namespace {

class Sizes : public ::testing::TestWithParam<int> {};

TEST_P(Sizes, ForwardMatchesADftAndInverseUndoesIt)
{
    const int size = GetParam();
    // Seeding with the size gives each size the same input on every run.
    std::mt19937 rng(static_cast<unsigned>(size));
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<float> re(static_cast<size_t>(size));
    std::vector<float> im(static_cast<size_t>(size));
    for (int n = 0; n < size; ++n) {
        re[static_cast<size_t>(n)] = value(rng);
        im[static_cast<size_t>(n)] = value(rng);
    }
    // The transforms overwrite their arguments, so the input is kept for both comparisons.
    const std::vector<float> x_re = re;
    const std::vector<float> x_im = im;
    const ComplexFft fft(size);
    fft.forward(re.data(), im.data());
    // Float rounding grows with the number of stages, about sqrt(size) terms' worth.
    const double tolerance = 1e-5 * size;
    for (int k = 0; k < size; ++k) {
        double want_re = 0.0;
        double want_im = 0.0;
        for (int n = 0; n < size; ++n) {
            // The minus sign fixes the direction of forward; a transform with the opposite sign
            // would return the bins mirrored.
            const double angle = -2.0 * M_PI * static_cast<double>(k) * n / size;
            const double a = x_re[static_cast<size_t>(n)];
            const double b = x_im[static_cast<size_t>(n)];
            want_re += a * std::cos(angle) - b * std::sin(angle);
            want_im += a * std::sin(angle) + b * std::cos(angle);
        }
        ASSERT_NEAR(re[static_cast<size_t>(k)], want_re, tolerance) << "bin " << k;
        ASSERT_NEAR(im[static_cast<size_t>(k)], want_im, tolerance) << "bin " << k;
    }
    // The inverse runs on forward's own output and is not scaled: it returns size times the input,
    // so at size 8 a sample of 0.5 comes back as 4. Callers must divide, as the comparisons below
    // do.
    fft.inverse(re.data(), im.data());
    for (int n = 0; n < size; ++n) {
        ASSERT_NEAR(re[static_cast<size_t>(n)] / static_cast<float>(size), x_re[static_cast<size_t>(n)], 1e-5f) << n;
        ASSERT_NEAR(im[static_cast<size_t>(n)] / static_cast<float>(size), x_im[static_cast<size_t>(n)], 1e-5f) << n;
    }
}

// 2 is the smallest size accepted. The plain DFT takes size squared steps, about 4.2 million at
// 2048.
INSTANTIATE_TEST_SUITE_P(PowersOfTwo, Sizes, ::testing::Values(2, 4, 8, 128, 2048));

TEST(ComplexFft, RefusesSizesThatAreNoPowerOfTwo)
{
    // 1 is refused although it is 2 to the power 0; 96 is even but has a factor of 3.
    for (int size : {0, 1, 3, 96})
        EXPECT_THROW(ComplexFft{size}, std::invalid_argument) << size;
}

}  // namespace
