// The object behind the dahdit_multi handle: one shared band analysis and
// signal finder, and a pool of channels, each a single-signal decoder fed
// with its own slice of the band, that grows up to the limit of signals.
#pragma once

#include "dahdit.h"
#include "decoder.h"
#include "multi/band_analysis.h"
#include "multi/channel_extractor.h"
#include "multi/signal_finder.h"

#include <cstdint>
#include <memory>
#include <vector>

struct dahdit_multi {
public:
    // Throws std::invalid_argument for a configuration out of range.
    explicit dahdit_multi(const dahdit_multi_config_t& config);
    dahdit_multi(const dahdit_multi&) = delete;
    dahdit_multi& operator=(const dahdit_multi&) = delete;
    ~dahdit_multi();

    void push(const float* samples, int count);
    void finish();
    int signal_count() const;

    template <typename Fn>
    struct CallbackSlot {
        Fn fn = nullptr;
        void* user = nullptr;
    };
    CallbackSlot<dahdit_multi_char_cb> char_slot;
    CallbackSlot<dahdit_multi_signal_cb> signal_slot;
    CallbackSlot<dahdit_multi_limit_cb> limit_slot;

private:
    struct Channel {
        Channel(dahdit_multi& owner, const dahdit_config_t& decoder_config);
        dahdit_multi& owner;
        std::unique_ptr<dahdit> decoder;
        dahdit_internal::ChannelExtractor extractor;
        std::vector<float> samples;  // one block of the channel stream at 8000 Hz
        bool active = false;
        int id = 0;
        float tone_hz = 0.0f;
        float measured_hz = 0.0f;  // averaged tone estimate, for drift
        float wpm = 0.0f;
        float snr_db = 0.0f;
        int64_t last_keyed = 0;
        int64_t last_mark = 0;  // block it last keyed at its own bins
        int64_t fed = 0;  // block whose samples the decoder is working on
        bool keyed_lately() const { return fed - last_mark <= owner.text_blocks_; }
    };

    static dahdit_internal::BandAnalysis make_band(const dahdit_multi_config_t& config);
    void on_block(int64_t block);
    void follow(Channel& channel, int64_t block);
    void feed(Channel& channel, int64_t block);
    void start_channel(int bin, int64_t block);
    Channel* free_channel();
    void drop(Channel& channel);
    bool taken(float tone_hz) const;
    double seconds_at(int64_t block) const;

    dahdit_internal::BandAnalysis band_;
    dahdit_internal::SignalFinder finder_;
    dahdit_internal::ChannelFilter filter_;
    dahdit_internal::ComplexFft inverse_;
    dahdit_config_t decoder_config_;
    int limit_;  // signals followed at once
    bool limit_reported_ = false;
    std::vector<std::unique_ptr<Channel>> channels_;
    int silence_blocks_;
    int text_blocks_;
    int next_id_ = 1;
};
