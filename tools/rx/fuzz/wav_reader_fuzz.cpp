// Feeds arbitrary bytes to the WAV reader through a memory stream.
#include "wav_reader.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::FILE* in = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    std::FILE* err = std::fopen("/dev/null", "w");
    if (!in || !err || size == 0) {
        if (in)
            std::fclose(in);
        if (err)
            std::fclose(err);
        return 0;
    }
    WavSink sink;
    size_t pushed = 0;
    sink.begin = [](float) { return true; };
    sink.push = [&](const float* samples, int count) {
        // Touch every sample so a bad conversion or buffer shows up.
        for (int i = 0; i < count; ++i)
            pushed += samples[i] != 0.0f;
    };
    sink.keep_going = [] { return true; };
    read_wav(in, err, sink);
    std::fclose(in);
    std::fclose(err);
    return 0;
}
