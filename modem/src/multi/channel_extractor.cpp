#include "multi/channel_extractor.h"

#include <cmath>

namespace dahdit_internal {

namespace {
// Flat to here: room for drift and for the single-signal decoder's own
// filter to do the fine selection.
constexpr float FLAT_HZ = 150.0f;
constexpr float SKIRT_SHARE_OF_QUARTER = 0.96f;
constexpr float PI = 3.14159265f;
constexpr float INTERNAL_HZ = 8000.0f;
}  // namespace

ChannelFilter::ChannelFilter(const BandLayout& layout)
{
    const float edge_hz = SKIRT_SHARE_OF_QUARTER * layout.channel_rate_hz / 4.0f;
    const float flat_hz = std::min(FLAT_HZ, 0.6f * edge_hz);
    reach_ = static_cast<int>(edge_hz / layout.bin_hz);
    gain_.resize(static_cast<size_t>(2 * reach_ + 1));
    for (int d = -reach_; d <= reach_; ++d) {
        const float hz = std::fabs(static_cast<float>(d) * layout.bin_hz);
        float g = 1.0f;
        if (hz >= edge_hz)
            g = 0.0f;
        else if (hz > flat_hz)
            g = 0.5f + 0.5f * std::cos(PI * (hz - flat_hz) / (edge_hz - flat_hz));
        gain_[static_cast<size_t>(d + reach_)] = g;
    }
}

ChannelExtractor::ChannelExtractor(const BandLayout& layout, const ChannelFilter& filter, const ComplexFft& inverse)
    : layout_(layout),
      filter_(filter),
      inverse_(inverse),
      re_(static_cast<size_t>(layout.channel_size), 0.0f),
      im_(static_cast<size_t>(layout.channel_size), 0.0f),
      step_(layout.channel_rate_hz / INTERNAL_HZ)
{
}

int ChannelExtractor::max_samples_per_block() const
{
    return static_cast<int>(std::ceil(static_cast<float>(layout_.channel_size / 2) / step_)) + 2;
}

void ChannelExtractor::start(int centre_bin)
{
    centre_ = centre_bin;
    quarter_ = 0;
    phase_ = 0.0f;
    previous_ = 0.0f;
}

float ChannelExtractor::stream_tone_hz(float tone_hz) const
{
    return layout_.channel_rate_hz / 4.0f + tone_hz - static_cast<float>(centre_) * layout_.bin_hz;
}

int ChannelExtractor::extract(const BandAnalysis& band, int64_t block, float* out)
{
    const int size = layout_.channel_size;
    std::fill(re_.begin(), re_.end(), 0.0f);
    std::fill(im_.begin(), im_.end(), 0.0f);
    // Shifting by the centre bin within a block restarts the shift's phase
    // at every block start; with a hop of half a frame that phase is
    // (-1)^(centre * block).
    const float sign = ((static_cast<int64_t>(centre_) * block) & 1) != 0 ? -1.0f : 1.0f;
    const float scale = sign * 2.0f / static_cast<float>(layout_.frame);
    const int reach = filter_.reach();
    for (int d = -reach; d <= reach; ++d) {
        const int k = centre_ + d;
        if (k < band.first_bin() || k > band.last_bin())
            continue;
        const float g = filter_.gain(d) * scale;
        const size_t slot = static_cast<size_t>((d + size) % size);
        re_[slot] = g * band.re(block, k);
        im_[slot] = g * band.im(block, k);
    }
    inverse_.inverse(re_.data(), im_.data());
    // Real part of z * i^m puts the channel centre at a quarter of the rate.
    int written = 0;
    for (int m = size / 2; m < size; ++m) {
        const size_t s = static_cast<size_t>(m);
        float v = 0.0f;
        switch (quarter_ & 3u) {
        case 0: v = re_[s]; break;
        case 1: v = -im_[s]; break;
        case 2: v = -re_[s]; break;
        default: v = im_[s]; break;
        }
        ++quarter_;
        while (phase_ < 1.0f) {
            out[written++] = previous_ + (v - previous_) * phase_;
            phase_ += step_;
        }
        previous_ = v;
        phase_ -= 1.0f;
    }
    return written;
}

}  // namespace dahdit_internal
