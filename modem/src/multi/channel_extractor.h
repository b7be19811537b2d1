// One signal's slice of the band: the bins around its tone, filtered and
// brought down to a real stream at the channel rate with the tone near a
// quarter of that rate, which is what a single-signal decoder is fed.
#pragma once

#include "multi/band_analysis.h"
#include "multi/complex_fft.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dahdit_internal {

// The channel filter, shared by every channel: flat near the tone, a
// raised-cosine skirt, nothing beyond a quarter of the channel rate so the
// real stream's mirror image stays clear of the signal.
class ChannelFilter {
public:
    explicit ChannelFilter(const BandLayout& layout);
    int reach() const { return reach_; }  // bins on either side of the centre
    float gain(int offset) const { return gain_[static_cast<size_t>(offset + reach_)]; }

private:
    int reach_;
    std::vector<float> gain_;
};

class ChannelExtractor {
public:
    ChannelExtractor(const BandLayout& layout, const ChannelFilter& filter, const ComplexFft& inverse);

    // The channel's centre bin; the tone in its stream is then
    // quarter rate + (tone - centre bin frequency).
    void start(int centre_bin);
    int centre_bin() const { return centre_; }
    float stream_tone_hz(float tone_hz) const;

    // The newest half of one block's inverse transform: hop * channel_size /
    // frame samples into out (overlap-save keeps only what circular
    // convolution did not wrap).
    void extract(const BandAnalysis& band, int64_t block, float* out);
    int samples_per_block() const { return layout_.channel_size / 2; }

private:
    BandLayout layout_;
    const ChannelFilter& filter_;
    const ComplexFft& inverse_;
    std::vector<float> re_;
    std::vector<float> im_;
    int centre_ = 0;
    uint32_t quarter_ = 0;  // output sample count mod 4, for the quarter-rate shift
};

}  // namespace dahdit_internal
