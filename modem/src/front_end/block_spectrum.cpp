#include "front_end/block_spectrum.h"

#include "front_end/fft_butterflies.h"

#include <cmath>

namespace dahdit_internal {

namespace {
constexpr float PI = 3.14159265f;
}  // namespace

BlockSpectrum::BlockSpectrum()
{
    for (int n = 0; n < BLOCK; ++n)
        window_[n] = 0.5f - 0.5f * std::cos(2.0f * PI * static_cast<float>(n) / BLOCK);
    for (int k = 0; k < HALF; ++k) {
        const float angle = -2.0f * PI * static_cast<float>(k) / BLOCK;
        twiddle_re_[k] = std::cos(angle);
        twiddle_im_[k] = std::sin(angle);
    }
    // Stage with span s needs e^(-2 pi i j / 2s) for j < s: every
    // (BLOCK / 2s)-th full-size twiddle.
    int row = 0;
    for (int span = 2; span < HALF; span *= 2) {
        for (int j = 0; j < span; ++j) {
            stage_twiddle_re_[row] = twiddle_re_[j * (HALF / span)];
            stage_twiddle_im_[row] = twiddle_im_[j * (HALF / span)];
            ++row;
        }
    }
    int bits = 0;
    while ((1 << bits) < HALF)
        ++bits;
    for (int n = 0; n < HALF; ++n) {
        int r = 0;
        for (int b = 0; b < bits; ++b)
            r |= ((n >> b) & 1) << (bits - 1 - b);
        bit_reversed_[n] = r;
    }
}

void BlockSpectrum::analyse(const std::array<float, BLOCK>& block, int first, int last,
                            std::array<float, BINS>& power)
{
    // Even samples as the real part, odd ones as the imaginary part.
    for (int n = 0; n < HALF; ++n) {
        const int m = bit_reversed_[n];
        re_[m] = block[2 * n] * window_[2 * n];
        im_[m] = block[2 * n + 1] * window_[2 * n + 1];
    }
    // First stage: every twiddle is 1.
    for (int a = 0; a < HALF; a += 2) {
        const float tr = re_[a + 1];
        const float ti = im_[a + 1];
        re_[a + 1] = re_[a] - tr;
        im_[a + 1] = im_[a] - ti;
        re_[a] += tr;
        im_[a] += ti;
    }
    // Iterative radix-2 for the other stages; each stage's twiddles lie in a
    // row of their own so the inner loop reads them in order.
    const float* stage_re = stage_twiddle_re_.data();
    const float* stage_im = stage_twiddle_im_.data();
    for (int span = 2; span < HALF; span *= 2) {
        for (int start = 0; start < HALF; start += 2 * span) {
            float* ar = re_.data() + start;
            float* ai = im_.data() + start;
            butterflies(ar, ai, ar + span, ai + span, stage_re, stage_im, span);
        }
        stage_re += span;
        stage_im += span;
    }
    // Unfold the two interleaved real transforms into the bins asked for:
    // X[k] = E[k] + w^k O[k], with E and O recovered from Z[k] and Z[HALF-k]*.
    for (int k = first; k <= last; ++k) {
        const int p = k % HALF;
        const int q = (HALF - k) % HALF;
        const float even_re = 0.5f * (re_[p] + re_[q]);
        const float even_im = 0.5f * (im_[p] - im_[q]);
        const float odd_re = 0.5f * (im_[p] + im_[q]);
        const float odd_im = -0.5f * (re_[p] - re_[q]);
        const float wr = k < HALF ? twiddle_re_[k] : -1.0f;
        const float wi = k < HALF ? twiddle_im_[k] : 0.0f;
        const float x_re = even_re + wr * odd_re - wi * odd_im;
        const float x_im = even_im + wr * odd_im + wi * odd_re;
        power[k] = x_re * x_re + x_im * x_im;
    }
}

}  // namespace dahdit_internal
