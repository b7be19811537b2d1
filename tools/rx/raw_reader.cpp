#include "raw_reader.h"

#include "sample_codec.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr int kBlockSamples = 1024;
constexpr size_t kBytesPerSample = 4;
// How long a wait for input goes without looking at keep_going.
constexpr int kStopPollMs = 100;

}  // namespace

void read_raw(std::FILE* in, const std::function<void(const float*, int)>& push,
              const std::function<bool()>& keep_going)
{
    unsigned char raw[kBlockSamples * kBytesPerSample];
    float samples[kBlockSamples];
    size_t held = 0;  // bytes of the current block read so far
    const auto push_held = [&] {
        const size_t count = held / kBytesPerSample;
        for (size_t i = 0; i < count; ++i)
            samples[i] = read_le_f32(raw + kBytesPerSample * i);
        if (count > 0)
            push(samples, static_cast<int>(count));
        held = 0;
    };

    // The descriptor is polled rather than read blocking: a stop signal that
    // lands just before a blocking read would leave the run waiting for input
    // that may never come.
    const int fd = fileno(in);
    while (keep_going()) {
        pollfd ready{fd, POLLIN, 0};
        const int polled = poll(&ready, 1, kStopPollMs);
        if (polled < 0 && errno != EINTR)
            break;
        if (polled <= 0)
            continue;
        const ssize_t got = read(fd, raw + held, sizeof raw - held);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;  // end of input, or an error that ends it
        held += static_cast<size_t>(got);
        if (held == sizeof raw)
            push_held();
    }
    // A block cut short by a stop signal or the end of input still delivers
    // its whole samples.
    push_held();
}
