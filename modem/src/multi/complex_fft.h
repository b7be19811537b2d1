// In-place radix-2 complex FFT of a size fixed at construction, for the
// multi-signal decoder's band analysis and its per-channel inverse transforms.
#pragma once

#include <vector>

namespace dahdit_internal {

class ComplexFft {
public:
    // size: a power of two, at least 2.
    explicit ComplexFft(int size);

    int size() const { return size_; }

    // Forward transform, X[k] = sum x[n] e^(-2 pi i k n / size); unscaled.
    void forward(float* re, float* im) const { transform(re, im, 1.0f); }
    // Inverse transform without the 1/size factor.
    void inverse(float* re, float* im) const { transform(re, im, -1.0f); }

private:
    void transform(float* re, float* im, float sign) const;

    int size_;
    std::vector<int> bit_reversed_;
    std::vector<float> twiddle_re_;  // e^(-2 pi i k / size), k < size / 2
    std::vector<float> twiddle_im_;
};

}  // namespace dahdit_internal
