/*
 * Precomputes, once per size, the index swaps and twiddle factors of a radix-2 transform, then
 * applies them in place. Forward and inverse runs share everything but the sign of the imaginary
 * twiddles, and transform only reads the tables.
 */
#include "multi/complex_fft.h"

#include "front_end/fft_butterflies.h"

#include <cmath>
#include <stdexcept>
#include <utility>

namespace dahdit_internal {

ComplexFft::ComplexFft(int size) : size_(size)
{
    // A power of two shares no bit with its predecessor: 8 & 7 is 0, but 12 & 11 is 8.
    if (size < 2 || (size & (size - 1)) != 0)
        throw std::invalid_argument("FFT size must be a power of two");
    int bits = 0;
    while ((1 << bits) < size)
        ++bits;
    for (int n = 0; n < size; ++n) {
        int r = 0;
        for (int b = 0; b < bits; ++b)
            r |= ((n >> b) & 1) << (bits - 1 - b);
        // Listing a pair twice would undo its swap; for size 8, 1 and 4 are stored only at n = 1.
        if (r > n)
            swaps_.emplace_back(n, r);
    }
    std::vector<float> base_re(static_cast<size_t>(size / 2));
    std::vector<float> base_im(static_cast<size_t>(size / 2));
    for (int k = 0; k < size / 2; ++k) {
        // Double precision only here, once: the twiddles of a 8192-point
        // transform would otherwise carry the float error of the angle.
        const double angle = -2.0 * 3.14159265358979323846 * k / size;
        base_re[static_cast<size_t>(k)] = static_cast<float>(std::cos(angle));
        base_im[static_cast<size_t>(k)] = static_cast<float>(std::sin(angle));
    }
    // Stage by stage, in the order the butterflies use them.
    stage_re_.reserve(static_cast<size_t>(size - 1));
    for (int span = 1; span < size; span *= 2) {
        // Stride through the base table: size 8, span 2 gives step 2, so entries 0 and 2, angles 0
        // and -90 degrees.
        const int step = size / (2 * span);
        for (int j = 0; j < span; ++j) {
            const size_t k = static_cast<size_t>(j * step);
            stage_re_.push_back(base_re[k]);
            stage_im_.push_back(base_im[k]);
            stage_im_inverse_.push_back(-base_im[k]);
        }
    }
}

void ComplexFft::transform(float* re, float* im, const std::vector<float>& stage_im) const
{
    for (const auto& [n, m] : swaps_) {
        std::swap(re[n], re[m]);
        std::swap(im[n], im[m]);
    }
    for (int span = 1; span < size_; span *= 2) {
        // Earlier stages hold 1 + 2 + ... + span / 2 = span - 1 entries.
        const float* wr = stage_re_.data() + (span - 1);
        const float* wi = stage_im.data() + (span - 1);
        for (int start = 0; start < size_; start += 2 * span)
            butterflies(re + start, im + start, re + start + span, im + start + span, wr, wi, span);
    }
}

}  // namespace dahdit_internal
