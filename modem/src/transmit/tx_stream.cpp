// Transmit stream: texts from a producer, fixed-size blocks to an audio thread.
#include "dahdit.h"
#include "transmit/tx_config.h"

#include <climits>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <vector>

using dahdit_internal::CWEncoder;

struct dahdit_tx_t {
    explicit dahdit_tx_t(const dahdit_tx_config_t& c) : config(c) {}

    const dahdit_tx_config_t config;
    // Guarded by encode_lock, which senders hold while they render and queue,
    // so concurrent sends keep one continuous phase and queue in the order
    // they rendered. The pulling thread never takes it.
    std::mutex encode_lock;
    CWEncoder encoder;  // its phase is never reset

    // Guarded by lock. Each text stays one block, so a send only moves a
    // vector in and a pull frees a block once it is consumed.
    std::mutex lock;
    std::deque<std::vector<float>> blocks;
    size_t front_taken = 0;  // samples of blocks.front() already pulled
    size_t pending = 0;      // samples queued and not yet pulled
};

extern "C" dahdit_tx_t* dahdit_tx_create(const dahdit_tx_config_t* config)
{
    if (config == nullptr)
        return nullptr;
    return new (std::nothrow) dahdit_tx_t(*config);
}

extern "C" void dahdit_tx_destroy(dahdit_tx_t* stream)
{
    delete stream;
}

extern "C" void dahdit_tx_send(dahdit_tx_t* stream, const char* text)
{
    if (stream == nullptr || text == nullptr)
        return;
    try {
        // Encoding is the slow part and runs outside the queue lock; the
        // pulling thread waits at most for one block to be linked in.
        std::lock_guard<std::mutex> sending(stream->encode_lock);
        std::vector<float> samples;
        stream->encoder.encode(text, dahdit_internal::encoder_config(stream->config), samples);
        std::lock_guard<std::mutex> guard(stream->lock);
        const size_t count = samples.size();
        stream->blocks.push_back(std::move(samples));
        stream->pending += count;
    } catch (...) {
        // The queue is left as it was: a text is queued whole or not at all.
    }
}

extern "C" int dahdit_tx_pull(dahdit_tx_t* stream, float* samples, int count)
{
    if (stream == nullptr || samples == nullptr || count <= 0)
        return 0;
    try {
        std::lock_guard<std::mutex> guard(stream->lock);
        size_t written = 0;
        const size_t wanted = static_cast<size_t>(count);
        while (written < wanted && !stream->blocks.empty()) {
            const std::vector<float>& front = stream->blocks.front();
            size_t n = front.size() - stream->front_taken;
            if (n > wanted - written)
                n = wanted - written;
            std::memcpy(samples + written, front.data() + stream->front_taken, n * sizeof(float));
            written += n;
            stream->front_taken += n;
            if (stream->front_taken == front.size()) {
                stream->blocks.pop_front();
                stream->front_taken = 0;
            }
        }
        stream->pending -= written;
        std::memset(samples + written, 0, (wanted - written) * sizeof(float));
        return static_cast<int>(written);
    } catch (...) {
        // The lock could not be taken: the audio thread still gets silence.
        std::memset(samples, 0, static_cast<size_t>(count) * sizeof(float));
        return 0;
    }
}

extern "C" int dahdit_tx_pending(dahdit_tx_t* stream)
{
    if (stream == nullptr)
        return 0;
    try {
        std::lock_guard<std::mutex> guard(stream->lock);
        return stream->pending > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(stream->pending);
    } catch (...) {
        return 0;
    }
}

extern "C" void dahdit_tx_abort(dahdit_tx_t* stream)
{
    if (stream == nullptr)
        return;
    try {
        std::lock_guard<std::mutex> guard(stream->lock);
        stream->blocks.clear();
        stream->front_taken = 0;
        stream->pending = 0;
    } catch (...) {
        // Locking failed; nothing was changed.
    }
}
