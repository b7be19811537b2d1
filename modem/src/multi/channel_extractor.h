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

    // The newest half of one block's inverse transform (overlap-save keeps
    // only what circular convolution did not wrap), brought to the decoders'
    // internal 8000 Hz into out. Returns the number of samples written, at
    // most max_samples_per_block().
    int extract(const BandAnalysis& band, int64_t block, float* out);
    int max_samples_per_block() const;

private:
    BandLayout layout_;
    const ChannelFilter& filter_;
    const ComplexFft& inverse_;
    std::vector<float> re_;
    std::vector<float> im_;
    int centre_ = 0;
    uint32_t quarter_ = 0;  // channel sample count mod 4, for the quarter-rate shift
    // Linear interpolation up to 8000 Hz: the channel filter has already
    // removed everything that could alias, and the images it leaves lie far
    // from the tone, so this is as good as a filter and much cheaper.
    float step_;            // channel samples per internal sample
    float phase_ = 0.0f;
    float previous_ = 0.0f;
};

}  // namespace dahdit_internal
