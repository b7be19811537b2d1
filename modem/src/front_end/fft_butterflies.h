// One group of radix-2 butterflies, shared by the transforms of the tone
// search and of the multi-signal band.
#pragma once

namespace dahdit_internal {

// a[j], b[j] -> a[j] + w[j] b[j], a[j] - w[j] b[j] for j < span. The two
// halves of a group never overlap; saying so lets the compiler run the
// group in vector registers.
inline void butterflies(float* __restrict ar, float* __restrict ai, float* __restrict br, float* __restrict bi,
                        const float* __restrict twiddle_re, const float* __restrict twiddle_im, int span)
{
    for (int j = 0; j < span; ++j) {
        const float tr = twiddle_re[j] * br[j] - twiddle_im[j] * bi[j];
        const float ti = twiddle_re[j] * bi[j] + twiddle_im[j] * br[j];
        br[j] = ar[j] - tr;
        bi[j] = ai[j] - ti;
        ar[j] += tr;
        ai[j] += ti;
    }
}

}  // namespace dahdit_internal
