// Hann-windowed power spectrum of one block of internal samples, by a real
// FFT folded into a half-size complex one.
#pragma once

#include <array>

namespace dahdit_internal {

class BlockSpectrum {
public:
    static constexpr int BLOCK = 256;  // 32 ms at 8000 Hz
    static constexpr int BINS = BLOCK / 2 + 1;
    static constexpr float BIN_HZ = 8000.0f / BLOCK;

    BlockSpectrum();

    // Power of bins first..last (inclusive, 0 <= first <= last < BINS) of the
    // windowed block; other entries of power are left untouched.
    void analyse(const std::array<float, BLOCK>& block, int first, int last, std::array<float, BINS>& power);

private:
    static constexpr int HALF = BLOCK / 2;
    std::array<float, BLOCK> window_;
    // Real and imaginary parts kept apart: std::complex multiplication calls
    // a NaN-checking helper that costs more than the whole butterfly.
    std::array<float, HALF> twiddle_re_;  // e^(-2 pi i k / BLOCK)
    std::array<float, HALF> twiddle_im_;
    std::array<float, HALF> stage_twiddle_re_;  // per stage from span 2 on: 2 + 4 + ... + HALF/2 entries
    std::array<float, HALF> stage_twiddle_im_;
    std::array<int, HALF> bit_reversed_;
    std::array<float, HALF> re_;
    std::array<float, HALF> im_;
};

}  // namespace dahdit_internal
