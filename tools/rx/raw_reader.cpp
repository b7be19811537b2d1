#include "raw_reader.h"

#include "sample_codec.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

namespace {

constexpr int kBlockFrames = 1024;
// How long a wait for input goes without looking at keep_going.
constexpr int kStopPollMs = 100;

// Reads whole frames of frame_bytes and hands them on, block by block.
void read_frames(std::FILE* in, size_t frame_bytes, const std::function<void(const unsigned char*, int)>& frames,
                 const std::function<bool()>& keep_going)
{
    std::vector<unsigned char> raw(kBlockFrames * frame_bytes);
    size_t held = 0;  // bytes of the current block read so far
    const auto push_held = [&] {
        const size_t count = held / frame_bytes;
        if (count > 0)
            frames(raw.data(), static_cast<int>(count));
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
        const ssize_t got = read(fd, raw.data() + held, raw.size() - held);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;  // end of input, or an error that ends it
        held += static_cast<size_t>(got);
        if (held == raw.size())
            push_held();
    }
    // A block cut short by a stop signal or the end of input still delivers
    // its whole frames.
    push_held();
}

}  // namespace

void read_raw(std::FILE* in, const std::function<void(const float*, int)>& push,
              const std::function<bool()>& keep_going)
{
    float samples[kBlockFrames];
    read_frames(
        in, 4,
        [&](const unsigned char* raw, int count) {
            for (int n = 0; n < count; ++n)
                samples[n] = read_le_f32(raw + 4 * n);
            push(samples, count);
        },
        keep_going);
}

void read_raw_iq(std::FILE* in, IqFormat format,
                 const std::function<void(const float* i, const float* q, int count)>& push,
                 const std::function<bool()>& keep_going)
{
    float i_part[kBlockFrames];
    float q_part[kBlockFrames];
    const size_t sample_bytes = format == IqFormat::f32 ? 4 : 2;
    const auto sample = [format](const unsigned char* p) {
        return format == IqFormat::f32 ? read_le_f32(p)
                                       : static_cast<float>(static_cast<int16_t>(read_le16(p))) * (1.0f / 32768.0f);
    };
    read_frames(
        in, 2 * sample_bytes,
        [&](const unsigned char* raw, int count) {
            for (int n = 0; n < count; ++n) {
                i_part[n] = sample(raw + 2 * sample_bytes * static_cast<size_t>(n));
                q_part[n] = sample(raw + 2 * sample_bytes * static_cast<size_t>(n) + sample_bytes);
            }
            push(i_part, q_part, count);
        },
        keep_going);
}
