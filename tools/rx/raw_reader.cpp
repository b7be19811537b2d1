#include "raw_reader.h"

#include "sample_codec.h"

void read_raw(std::FILE* in, const std::function<void(const float*, int)>& push,
              const std::function<bool()>& keep_going)
{
    constexpr int kBlockSamples = 1024;
    unsigned char raw[kBlockSamples * 4];
    float samples[kBlockSamples];
    while (keep_going()) {
        // A read cut short by a stop signal or the end of input still
        // delivers what it got.
        const size_t got = std::fread(raw, 4, kBlockSamples, in);
        for (size_t i = 0; i < got; ++i)
            samples[i] = read_le_f32(raw + 4 * i);
        if (got > 0)
            push(samples, static_cast<int>(got));
        if (got < static_cast<size_t>(kBlockSamples) && (std::feof(in) || std::ferror(in)))
            break;
    }
}
