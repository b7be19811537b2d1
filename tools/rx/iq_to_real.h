// Complex baseband (I/Q at rate fs, centred on the dial) as real audio at
// 2 fs that the multi-signal decoder takes: the band is shifted up by fs/2,
// so an offset f from the centre is heard at the tone fs/2 + f, both sides
// of the centre at once. Shifting by a quarter of the doubled rate makes
// the even output samples plain I samples and the odd ones Q interpolated
// half-way, so only Q goes through a filter: 64 multiplications per input
// pair. Offsets within kUsableShare of fs/2 from the centre come out clean;
// nearer the edge the interpolation lets a weak mirror image through.
#pragma once

#include <cstdint>
#include <vector>

class IqToReal {
public:
    static constexpr float kUsableShare = 0.88f;

    IqToReal();
    // count pairs in, 2 count samples out.
    void convert(const float* i, const float* q, int count, float* out);
    void reset();

private:
    static constexpr int kHalfTaps = 32;
    float taps_[2 * kHalfTaps];
    // Q twice over, so the newest 2 kHalfTaps values always lie in a row.
    float q_history_[4 * kHalfTaps];
    float i_delay_[kHalfTaps];  // I waits as long as Q's filter delays
    int position_ = 0;
    uint64_t count_ = 0;
};
