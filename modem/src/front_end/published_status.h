// The status triple a host may read from any thread.
#pragma once

#include <atomic>

namespace dahdit_internal {

// Each value is stored with an atomic exchange and read with one load; the
// three together are not a consistent snapshot, which a status display
// tolerates and which keeps the audio thread lock-free.
class PublishedStatus {
public:
    void publish(float freq_hz, float wpm, float snr_db)
    {
        freq_hz_.exchange(freq_hz);
        wpm_.exchange(wpm);
        snr_db_.exchange(snr_db);
    }

    float freq_hz() const { return freq_hz_.load(); }
    float wpm() const { return wpm_.load(); }
    float snr_db() const { return snr_db_.load(); }

private:
    std::atomic<float> freq_hz_{0.0f};
    std::atomic<float> wpm_{0.0f};
    std::atomic<float> snr_db_{0.0f};
};

}  // namespace dahdit_internal
