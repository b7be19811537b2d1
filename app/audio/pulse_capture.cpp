/*
 * Records 16-bit mono from a PulseAudio source on a detached thread and posts each block as floats
 * to the owner's event loop. start() opens the stream and hands it to a Reader shared with the
 * thread; stop() only detaches the owner, and the thread ends by itself at its next handover.
 */
#include "pulse_capture.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <QMetaObject>

#include <cstdint>
#include <mutex>
#include <thread>

namespace {
// About 21 ms at 48 kHz: short enough for a prompt stop and a live waterfall.
constexpr int BLOCK_FRAMES = 1024;
// Maps -32768 to exactly -1.0 and 32767 to just under 1.0.
constexpr float INT16_SCALE = 1.0f / 32768.0f;
}

// The stream belongs to the reading thread, which frees it when it ends;
// `owner` is cleared by stop(), after which nothing more is handed over.
struct PulseCapture::Reader {
    pa_simple* stream = nullptr;
    std::mutex lock;
    PulseCapture* owner = nullptr;

    // The lock is held through the post, so stop(), and with it the owner's destructor, cannot
    // finish between the check and the use. The post must only queue: a receiver called directly
    // that ran stop() would deadlock on this lock.
    template <typename Post> bool handOver(Post post) {
        std::lock_guard<std::mutex> guard(lock);
        if (!owner)
            return false;
        post(owner);
        return true;
    }

    void run() {
        std::vector<int16_t> raw(BLOCK_FRAMES);
        for (;;) {
            int error = 0;
            // Blocks until all 1024 frames are in, so a stop is noticed only after the read
            // returns.
            if (pa_simple_read(stream, raw.data(), raw.size() * sizeof(int16_t), &error) < 0) {
                const QString reason = QString::fromUtf8(pa_strerror(error));
                handOver([&](PulseCapture* to) {
                    QMetaObject::invokeMethod(to, [to, reason] { emit to->failed(reason); },
                                              Qt::QueuedConnection);
                });
                break;
            }
            std::vector<float> block(raw.size());
            for (size_t i = 0; i < raw.size(); ++i)
                block[i] = float(raw[i]) * INT16_SCALE;
            const bool wanted = handOver([&](PulseCapture* to) {
                QMetaObject::invokeMethod(
                    to, [to, block = std::move(block)]() mutable { emit to->samples(std::move(block)); },
                    Qt::QueuedConnection);
            });
            if (!wanted)
                break;
        }
        pa_simple_free(stream);
    }
};

PulseCapture::PulseCapture(QObject* parent) : QObject(parent) {}

PulseCapture::~PulseCapture() { stop(); }

bool PulseCapture::start(const QByteArray& source, int rateHz, QString* why) {
    stop();
    pa_sample_spec sampleFormat{};
    sampleFormat.format = PA_SAMPLE_S16LE;
    sampleFormat.rate = uint32_t(rateHz);
    sampleFormat.channels = 1;
    pa_buffer_attr attr{};
    attr.maxlength = uint32_t(-1);
    // Asks for fragments of one block, 1024 * 2 = 2048 bytes; without it the server could deliver
    // larger, later chunks.
    attr.fragsize = uint32_t(BLOCK_FRAMES * int(sizeof(int16_t)));
    int error = 0;
    pa_simple* stream = pa_simple_new(nullptr, "tarvik", PA_STREAM_RECORD,
                                      source.isEmpty() ? nullptr : source.constData(),
                                      "CW receive", &sampleFormat, nullptr, &attr, &error);
    if (!stream) {
        *why = QString::fromUtf8(pa_strerror(error));
        return false;
    }
    running = std::make_shared<Reader>();
    running->stream = stream;
    running->owner = this;
    // The thread holds its own reference, so the Reader outlives running.reset(). Stream and owner
    // are set before it starts and need no lock here.
    std::thread([reader = running] { reader->run(); }).detach();
    return true;
}

void PulseCapture::stop() {
    if (!running)
        return;
    {
        // The inner scope releases the mutex before the reset, which may destroy the Reader if its
        // thread has already ended.
        std::lock_guard<std::mutex> guard(running->lock);
        running->owner = nullptr;
    }
    running.reset();
}
