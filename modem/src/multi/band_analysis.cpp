/*
 * Derives the transform and channel sizes from the input rate, then turns overlapping frames of
 * samples into rows of spectrum bins. push() fills the frame and calls analyse() when it is full,
 * which writes one row into a ring of history_ rows and slides the frame by a hop. hann_power()
 * and the re() and im() readers work from those rows.
 */
#include "multi/band_analysis.h"

#include <algorithm>
#include <cmath>

namespace dahdit_internal {

namespace {
constexpr float WIDEST_BIN_HZ = 16.0f;
constexpr float LOWEST_CHANNEL_RATE_HZ = 1000.0f;

int power_of_two_at_least(float value)
{
    int n = 2;
    while (static_cast<float>(n) < value)
        n *= 2;
    return n;
}
}  // namespace

// Each initialiser uses members declared before it, so the declaration order matters. At 8000 Hz,
// 500 rounds up to a frame of 512, bins are 15.625 Hz wide, and a channel gets 64 of them, a rate
// of 1000 Hz.
BandLayout::BandLayout(float rate_hz)
    : sample_rate_hz(rate_hz),
      frame(power_of_two_at_least(rate_hz / WIDEST_BIN_HZ)),
      hop(frame / 2),
      bin_hz(rate_hz / static_cast<float>(frame)),
      channel_size(std::min(frame, power_of_two_at_least(LOWEST_CHANNEL_RATE_HZ / bin_hz))),
      channel_rate_hz(bin_hz * static_cast<float>(channel_size)),
      block_s(static_cast<float>(hop) / rate_hz)
{
}

BandAnalysis::BandAnalysis(const BandLayout& layout, int first_bin, int last_bin, int history_blocks)
    : layout_(layout),
      first_bin_(first_bin),
      last_bin_(last_bin),
      width_(last_bin - first_bin + 1),
      history_(history_blocks),
      fft_(layout.frame),
      frame_(static_cast<size_t>(layout.frame), 0.0f),
      work_re_(static_cast<size_t>(layout.frame), 0.0f),
      work_im_(static_cast<size_t>(layout.frame), 0.0f),
      re_(static_cast<size_t>(width_) * static_cast<size_t>(history_blocks), 0.0f),
      im_(static_cast<size_t>(width_) * static_cast<size_t>(history_blocks), 0.0f)
{
    // The first block sees half a frame of silence before the stream.
    fill_ = layout.hop;
}

void BandAnalysis::analyse()
{
    std::copy(frame_.begin(), frame_.end(), work_re_.begin());
    std::fill(work_im_.begin(), work_im_.end(), 0.0f);
    fft_.forward(work_re_.data(), work_im_.data());
    // blocks_ still counts finished blocks here, so it is the new block's index; once the ring is
    // full its row replaces the oldest.
    const size_t row = offset(blocks_, first_bin_);
    for (int k = first_bin_; k <= last_bin_; ++k) {
        re_[row + static_cast<size_t>(k - first_bin_)] = work_re_[static_cast<size_t>(k)];
        im_[row + static_cast<size_t>(k - first_bin_)] = work_im_[static_cast<size_t>(k)];
    }
    // The newer half becomes the older half of the next frame, so consecutive frames overlap by
    // half.
    std::copy(frame_.begin() + layout_.hop, frame_.end(), frame_.begin());
    fill_ = layout_.frame - layout_.hop;
    ++blocks_;
}

// Needs at least one analysed block. A tone exactly on bin k also shows in k - 1 and k + 1, at a
// quarter of its power.
float BandAnalysis::hann_power(int k) const
{
    const int64_t b = blocks_ - 1;
    const float r = 0.5f * re(b, k) - 0.25f * (re(b, k - 1) + re(b, k + 1));
    const float i = 0.5f * im(b, k) - 0.25f * (im(b, k - 1) + im(b, k + 1));
    return r * r + i * i;
}

}  // namespace dahdit_internal
