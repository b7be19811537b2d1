// The shared front end of the multi-signal decoder: one transform of the
// whole band every half frame, kept for a few seconds, from which both the
// signal finder's spectrum and every channel's narrow baseband are taken.
#pragma once

#include "front_end/input_limiter.h"
#include "multi/complex_fft.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dahdit_internal {

// Sizes that follow from the input rate: bins of 8 to 16 Hz, and channels
// decimated to between 1000 and 2000 Hz.
struct BandLayout {
    explicit BandLayout(float sample_rate_hz);

    float sample_rate_hz;
    int frame;          // transform size, samples
    int hop;            // frame / 2: new samples per block
    float bin_hz;       // sample_rate_hz / frame
    int channel_size;   // inverse transform size of one channel
    float channel_rate_hz;  // sample_rate_hz * channel_size / frame
    float block_s;      // hop / sample_rate_hz
};

class BandAnalysis {
public:
    // Keeps bins first_bin..last_bin (inclusive) of the last history_blocks blocks.
    BandAnalysis(const BandLayout& layout, int first_bin, int last_bin, int history_blocks);

    // Appends samples; calls on_block(index) after each completed block,
    // index counting blocks from 0. One non-finite or huge sample would
    // spread through every bin of the transforms and the finder's averages
    // for good, so each sample passes the spike guard first.
    template <typename OnBlock>
    void push(const float* samples, int count, OnBlock&& on_block)
    {
        for (int i = 0; i < count; ++i) {
            frame_[static_cast<size_t>(fill_++)] = guard_.process(samples[i]);
            if (fill_ == layout_.frame) {
                analyse();
                on_block(blocks_ - 1);
            }
        }
    }

    const BandLayout& layout() const { return layout_; }
    int first_bin() const { return first_bin_; }
    int last_bin() const { return last_bin_; }
    // Oldest block still kept.
    int64_t oldest_kept() const { return blocks_ > history_ ? blocks_ - history_ : 0; }

    // Rectangular-window bin k of a kept block (first_bin <= k <= last_bin).
    float re(int64_t block, int k) const { return re_[offset(block, k)]; }
    float im(int64_t block, int k) const { return im_[offset(block, k)]; }
    // Hann-window power of bin k of the newest block, first_bin < k < last_bin:
    // the window is three taps in frequency, so no second transform is needed.
    float hann_power(int k) const;

private:
    void analyse();
    size_t offset(int64_t block, int k) const
    {
        return static_cast<size_t>(block % history_) * static_cast<size_t>(width_) +
               static_cast<size_t>(k - first_bin_);
    }

    BandLayout layout_;
    int first_bin_;
    int last_bin_;
    int width_;
    int history_;
    SpikeGuard guard_;
    ComplexFft fft_;
    std::vector<float> frame_;
    int fill_ = 0;
    std::vector<float> work_re_;
    std::vector<float> work_im_;
    std::vector<float> re_;
    std::vector<float> im_;
    int64_t blocks_ = 0;
};

}  // namespace dahdit_internal
