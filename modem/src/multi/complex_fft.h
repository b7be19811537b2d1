// In-place radix-2 complex FFT of a size fixed at construction, for the
// multi-signal decoder's band analysis and its per-channel inverse transforms.
#pragma once

#include <utility>
#include <vector>

namespace dahdit_internal {

class ComplexFft {
public:
    // size: a power of two, at least 2.
    explicit ComplexFft(int size);

    int size() const { return size_; }

    // Forward transform, X[k] = sum x[n] e^(-2 pi i k n / size); unscaled.
    void forward(float* re, float* im) const { transform(re, im, stage_im_); }
    // Inverse transform without the 1/size factor.
    void inverse(float* re, float* im) const { transform(re, im, stage_im_inverse_); }

private:
    void transform(float* re, float* im, const std::vector<float>& stage_im) const;

    int size_;
    std::vector<std::pair<int, int>> swaps_;  // bit-reversed index pairs, each once
    // Twiddles of each stage in a row: for span s (1, 2, 4 ...), entries
    // s - 1 .. 2 s - 2 hold e^(-+2 pi i j / (2 s)), j < s.
    std::vector<float> stage_re_;
    std::vector<float> stage_im_;
    std::vector<float> stage_im_inverse_;
};

}  // namespace dahdit_internal
