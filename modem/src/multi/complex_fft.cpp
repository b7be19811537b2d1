/*
 * Runs a decimation-in-time transform from tables built in the constructor: inputs are put in
 * bit-reversed order, then combined by butterflies of doubling span. The tables are only read
 * after that, so one const object can serve many callers, each with its own re and im arrays of
 * size() elements.
 */
#include "multi/complex_fft.h"

#include <cmath>
#include <stdexcept>
#include <utility>

namespace dahdit_internal {

ComplexFft::ComplexFft(int size) : size_(size)
{
    if (size < 2 || (size & (size - 1)) != 0)
        throw std::invalid_argument("FFT size must be a power of two");
    int bits = 0;
    while ((1 << bits) < size)
        ++bits;
    bit_reversed_.resize(static_cast<size_t>(size));
    for (int n = 0; n < size; ++n) {
        int r = 0;
        // Mirrors the low bits of n: for size 8, 3 (011) maps to 6 (110).
        for (int b = 0; b < bits; ++b)
            r |= ((n >> b) & 1) << (bits - 1 - b);
        bit_reversed_[static_cast<size_t>(n)] = r;
    }
    twiddle_re_.resize(static_cast<size_t>(size / 2));
    twiddle_im_.resize(static_cast<size_t>(size / 2));
    for (int k = 0; k < size / 2; ++k) {
        // Double precision only here, once: the twiddles of a 8192-point
        // transform would otherwise carry the float error of the angle.
        const double angle = -2.0 * 3.14159265358979323846 * k / size;
        twiddle_re_[static_cast<size_t>(k)] = static_cast<float>(std::cos(angle));
        twiddle_im_[static_cast<size_t>(k)] = static_cast<float>(std::sin(angle));
    }
}

void ComplexFft::transform(float* re, float* im, float sign) const
{
    for (int n = 0; n < size_; ++n) {
        const int m = bit_reversed_[static_cast<size_t>(n)];
        // Swapping only when m > n handles each pair once; without the test the second visit would
        // undo the swap.
        if (m > n) {
            std::swap(re[n], re[m]);
            std::swap(im[n], im[m]);
        }
    }
    for (int span = 1; span < size_; span *= 2) {
        // Shorter spans stride through the one table: for size 8 and span 2 the step is 2, so
        // entries 0 and 2 are used.
        const int step = size_ / (2 * span);
        for (int start = 0; start < size_; start += 2 * span) {
            for (int j = 0; j < span; ++j) {
                const float wr = twiddle_re_[static_cast<size_t>(j * step)];
                // A sign of -1 conjugates the twiddle, which is all that makes the transform
                // inverse.
                const float wi = sign * twiddle_im_[static_cast<size_t>(j * step)];
                const int a = start + j;
                const int b = a + span;
                const float tr = wr * re[b] - wi * im[b];
                const float ti = wr * im[b] + wi * re[b];
                // The b outputs are written first because they need the old a values, which the
                // next two lines overwrite.
                re[b] = re[a] - tr;
                im[b] = im[a] - ti;
                re[a] += tr;
                im[a] += ti;
            }
        }
    }
}

}  // namespace dahdit_internal
