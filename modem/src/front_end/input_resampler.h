// Rate converter into the decoder's fixed 8000 Hz: a polyphase anti-alias
// filter that computes only the samples it keeps.
#pragma once

#include <cstdint>
#include <vector>

namespace dahdit_internal {

constexpr float INTERNAL_RATE_HZ = 8000.0f;

// Rates within half a percent of 8000 Hz pass straight through. Any other
// rate goes through a Kaiser-windowed sinc low-pass: without it, the noise
// of a 48000 Hz sound card up to 24 kHz would fold into the decoder's band
// and cost several dB of sensitivity. The conversion ratio is held as a
// fraction of whole numbers, so every internal sample lies at an exact
// phase and block boundaries never change a result.
class InputResampler {
public:
    static constexpr int CHUNK = 512;  // input samples filtered per pass

    explicit InputResampler(float sample_rate_hz);

    void reset();

    bool passthrough() const { return passthrough_; }
    int taps() const { return taps_; }

    // Calls sink(samples, count) with the internal samples the block
    // yields, in order and in pieces; the pointer is valid during the call
    // only.
    template <typename BlockSink>
    void run(const float* in, int count, BlockSink&& sink)
    {
        if (passthrough_) {
            for (int start = 0; start < count; start += CHUNK)
                sink(in + start, count - start < CHUNK ? count - start : CHUNK);
            return;
        }
        for (int start = 0; start < count; start += chunk_in_) {
            const int n = count - start < chunk_in_ ? count - start : chunk_in_;
            const int produced = filter_chunk(in + start, n);
            if (produced > 0)
                sink(out_.data(), produced);
        }
    }

private:
    int filter_chunk(const float* in, int count);
    int filter_chunk_with(const float* in, int count);
#if defined(__x86_64__) || defined(__i386__)
    int filter_chunk_avx2(const float* in, int count);
#endif

    bool passthrough_;
    int64_t step_whole_ = 1;  // input samples per internal sample: whole part...
    int64_t step_rem_ = 0;    // ...and remainder over phases_
    int phases_ = 1;
    int taps_ = 1;
    int chunk_in_ = CHUNK;
    std::vector<float> coefficients_;  // phases_ rows of taps_, each row summing to one
    std::vector<float> history_;       // the last taps_ - 1 inputs, then the chunk being filtered
    std::vector<float> out_;
    int64_t next_start_ = 0;  // first input tap of the next internal sample, relative to history_[0]
    int64_t next_phase_ = 0;  // its fractional position, in 1 / phases_ of an input sample
};

}  // namespace dahdit_internal
