#include "multi/multi_decoder.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

using namespace dahdit_internal;

namespace {
constexpr float MIN_RATE_HZ = 4000.0f;
constexpr float MAX_RATE_HZ = 384000.0f;
constexpr int MAX_SIGNALS = 1024;
// The automatic limit: as many signals as the searched range holds at the
// closest spacing copied apart, and never fewer than a 3 kHz band needed.
constexpr float HZ_PER_SIGNAL = 40.0f;
constexpr int MIN_AUTO_SIGNALS = 32;
// Channels built at the start; more are built, and kept, only when the band
// holds more signals at once than ever before (a soft-decision channel
// holds most of a megabyte, so a 1024-signal pool is not built up front).
constexpr int PREBUILT_CHANNELS = 32;
// Room at the top of the band for the channel filter and the finder's neighbours.
constexpr int EDGE_BINS = 3;
// Audio kept for a new signal: the finder needs a couple of seconds to be
// sure, and what was sent meanwhile (the CQ before a call, say) is decoded
// from the kept blocks.
constexpr float HISTORY_S = 6.0f;
constexpr int LEAD_IN_BLOCKS = 4;
// Quiet for this long and a signal is gone; a station that stops and one
// that starts later on the same tone are then two signals.
constexpr float SILENCE_S = 6.0f;
// The decoder delivers a character up to half a second after its last mark
// (longer at slow speeds); what it makes of the noise after that, while the
// signal is silent, is not passed on.
constexpr float TEXT_AFTER_KEYING_S = 1.0f;
// That time runs from the last block keyed at one of the bins nearest the
// signal's tone, where its own power peaks: once the station stops, noise
// keys now and then at the bins beside it too (more often where a
// receiver's gain control lifts it), and the decoder reads that noise as
// E, I, S and the like.
constexpr float OWN_BIN_REACH = 0.75f;
// Closer than this to a followed signal is that signal; 50 Hz apart are two.
constexpr float SAME_SIGNAL_HZ = 30.0f;
// Drift is followed in steps; the single-signal decoder's tracking loop
// handles what is left. A signal that wandered this far from its channel's
// centre gets a channel centred on it again.
// The measured tone is averaged over about ten keyed blocks first: one
// block's estimate scatters by several hertz, and retuning a decoder in the
// middle of a character costs more than a small offset does.
constexpr float DRIFT_STEP_HZ = 8.0f;
constexpr float DRIFT_JUMP_HZ = 20.0f;
constexpr float DRIFT_AVERAGING = 0.1f;
constexpr float RECENTRE_HZ = 60.0f;

void check_range(bool ok, const char* what)
{
    if (!ok)
        throw std::invalid_argument(what);
}

const dahdit_multi_config_t& checked(const dahdit_multi_config_t& c)
{
    check_range(c.sample_rate >= MIN_RATE_HZ && c.sample_rate <= MAX_RATE_HZ, "sample rate out of range");
    check_range(c.max_signals >= 0 && c.max_signals <= MAX_SIGNALS, "signal count out of range");
    check_range(std::isfinite(c.freq_min) && std::isfinite(c.freq_max) && c.freq_min >= 0.0f &&
                    c.freq_min < c.freq_max,
                "frequency range out of order");
    return c;
}

// The bin count is clamped while still a float: a frequency far above the
// band (finite, up to 3.4e38) would overflow the conversion.
int bins_at_most(float bins, int limit) { return static_cast<int>(std::min(bins, static_cast<float>(limit))); }

int first_bin_of(const dahdit_multi_config_t& c, const BandLayout& layout)
{
    return std::max(EDGE_BINS, bins_at_most(std::floor(c.freq_min / layout.bin_hz), layout.frame));
}

int last_bin_of(const dahdit_multi_config_t& c, const BandLayout& layout, int reach)
{
    return std::min(layout.frame / 2 - EDGE_BINS - reach,
                    bins_at_most(std::ceil(c.freq_max / layout.bin_hz), layout.frame));
}

int signal_limit(const dahdit_multi_config_t& c, const BandLayout& layout)
{
    if (c.max_signals > 0)
        return c.max_signals;
    const float top = std::min(c.freq_max, 0.5f * layout.sample_rate_hz);
    const int by_width = static_cast<int>(std::ceil((top - c.freq_min) / HZ_PER_SIGNAL));
    return std::clamp(by_width, MIN_AUTO_SIGNALS, MAX_SIGNALS);
}

dahdit_config_t channel_config(const dahdit_multi_config_t& c, const BandLayout& layout)
{
    dahdit_config_t d = c.channel;
    d.sample_rate = 8000.0f;  // the channel stream arrives at the internal rate
    d.tone_freq = layout.channel_rate_hz / 4.0f;
    d.afc = 0;
    return d;
}
}  // namespace

dahdit_multi::Channel::Channel(dahdit_multi& owner_, const dahdit_config_t& decoder_config)
    : owner(owner_),
      decoder(std::make_unique<dahdit>(decoder_config)),
      extractor(owner_.band_.layout(), owner_.filter_, owner_.inverse_),
      samples(static_cast<size_t>(extractor.max_samples_per_block()), 0.0f)
{
    decoder->char_slot.user = this;
    decoder->char_slot.fn = [](char ch, float confidence, void* user) {
        auto* self = static_cast<Channel*>(user);
        const auto& slot = self->owner.char_slot;
        if (slot.fn && self->keyed_lately())
            slot.fn(self->id, self->tone_hz, ch, confidence, self->wpm, self->snr_db, slot.user);
    };
    decoder->status_slot.user = this;
    decoder->status_slot.fn = [](float, float wpm, float snr_db, void* user) {
        auto* self = static_cast<Channel*>(user);
        self->wpm = wpm;
        self->snr_db = snr_db;
    };
}

BandAnalysis dahdit_multi::make_band(const dahdit_multi_config_t& config)
{
    const BandLayout layout(checked(config).sample_rate);
    const int reach = ChannelFilter(layout).reach();
    const int first = first_bin_of(config, layout);
    const int last = last_bin_of(config, layout, reach);
    check_range(first + 2 <= last, "frequency range holds no tone");
    const int history = static_cast<int>(std::ceil(HISTORY_S / layout.block_s));
    return BandAnalysis(layout, std::max(1, first - reach - 2), std::min(layout.frame / 2, last + reach + 2), history);
}

dahdit_multi::dahdit_multi(const dahdit_multi_config_t& config)
    : band_(make_band(config)),
      finder_(band_.layout(), first_bin_of(config, band_.layout()),
              last_bin_of(config, band_.layout(), ChannelFilter(band_.layout()).reach())),
      filter_(band_.layout()),
      inverse_(band_.layout().channel_size),
      decoder_config_(channel_config(config, band_.layout())),
      limit_(signal_limit(config, band_.layout())),
      silence_blocks_(static_cast<int>(SILENCE_S / band_.layout().block_s)),
      text_blocks_(static_cast<int>(TEXT_AFTER_KEYING_S / band_.layout().block_s))
{
    // The first channels are built now, so the signals of a usual band cost
    // no allocation on the audio thread.
    channels_.reserve(static_cast<size_t>(limit_));
    for (int n = 0; n < std::min(limit_, PREBUILT_CHANNELS); ++n)
        channels_.push_back(std::make_unique<Channel>(*this, decoder_config_));
}

dahdit_multi::~dahdit_multi() = default;

void dahdit_multi::push(const float* samples, int count)
{
    band_.push(samples, count, [this](int64_t block) { on_block(block); });
}

void dahdit_multi::finish()
{
    const std::vector<float> silence(static_cast<size_t>(band_.layout().hop), 0.0f);
    for (int n = 0; n <= silence_blocks_ + 2 && signal_count() > 0; ++n)
        push(silence.data(), static_cast<int>(silence.size()));
}

int dahdit_multi::signal_count() const
{
    return static_cast<int>(std::count_if(channels_.begin(), channels_.end(),
                                          [](const std::unique_ptr<Channel>& c) { return c->active; }));
}

void dahdit_multi::on_block(int64_t block)
{
    finder_.analyse(band_);
    for (auto& channel : channels_) {
        if (!channel->active)
            continue;
        follow(*channel, block);
        if (channel->active)
            feed(*channel, block);
    }
    for (int bin : finder_.candidates())
        if (!taken(finder_.fine_hz(bin)))
            start_channel(bin, block);
}

void dahdit_multi::follow(Channel& channel, int64_t block)
{
    const BandLayout& layout = band_.layout();
    const int bin = static_cast<int>(std::lround(channel.tone_hz / layout.bin_hz));
    // Only a peak of its own keeps a signal alive: the skirt of a stronger
    // neighbour keys the same bins but falls away from it.
    const int peak = finder_.keyed_peak_near(bin);
    if (peak >= 0)
        channel.last_keyed = block;
    if (peak >= 0 &&
        std::fabs(static_cast<float>(peak) * layout.bin_hz - channel.measured_hz) <= OWN_BIN_REACH * layout.bin_hz)
        channel.last_mark = block;
    if (block - channel.last_keyed > silence_blocks_) {
        drop(channel);
        return;
    }
    if (peak < 0)
        return;
    const float measured = finder_.fine_hz(peak);
    if (std::fabs(measured - channel.tone_hz) > DRIFT_JUMP_HZ)
        return;
    channel.measured_hz += (measured - channel.measured_hz) * DRIFT_AVERAGING;
    const float hz = channel.measured_hz;
    if (std::fabs(hz - channel.tone_hz) <= DRIFT_STEP_HZ)
        return;
    channel.tone_hz = hz;
    const float centre_hz = static_cast<float>(channel.extractor.centre_bin()) * layout.bin_hz;
    if (std::fabs(hz - centre_hz) > RECENTRE_HZ)
        channel.extractor.start(static_cast<int>(std::lround(hz / layout.bin_hz)));
    channel.decoder->set_freq(channel.extractor.stream_tone_hz(hz));
}

void dahdit_multi::feed(Channel& channel, int64_t block)
{
    channel.fed = block;
    const int count = channel.extractor.extract(band_, block, channel.samples.data());
    if (count > 0)
        channel.decoder->push(channel.samples.data(), count);
}

bool dahdit_multi::taken(float tone_hz) const
{
    return std::any_of(channels_.begin(), channels_.end(), [tone_hz](const std::unique_ptr<Channel>& c) {
        return c->active && std::fabs(c->tone_hz - tone_hz) < SAME_SIGNAL_HZ;
    });
}

void dahdit_multi::start_channel(int bin, int64_t block)
{
    Channel* free = free_channel();
    if (!free) {
        if (!limit_reported_ && limit_slot.fn)
            limit_slot.fn(limit_, limit_slot.user);
        limit_reported_ = true;
        return;
    }
    Channel& channel = *free;
    channel.active = true;
    channel.id = next_id_++;
    channel.tone_hz = finder_.fine_hz(bin);
    channel.measured_hz = channel.tone_hz;
    channel.wpm = 0.0f;
    channel.snr_db = finder_.contrast_db(bin);
    channel.last_keyed = block;
    channel.last_mark = block;
    channel.extractor.start(bin);
    // A fresh decoder at the signal's tone. Retuning a reset decoder with
    // set_freq instead takes the path of an operator picking another signal,
    // after which a clean station's first letters were misread.
    channel.decoder->set_tone_hz(channel.extractor.stream_tone_hz(channel.tone_hz));
    channel.decoder->reset();
    int64_t start = block;
    for (int k = bin - 1; k <= bin + 1; ++k)
        start = std::min(start, finder_.activity_start(k));
    start = std::max(band_.oldest_kept(), start - LEAD_IN_BLOCKS);
    if (signal_slot.fn)
        signal_slot.fn(channel.id, channel.tone_hz, 1, seconds_at(start), signal_slot.user);
    for (int64_t b = start; b <= block; ++b)
        feed(channel, b);
}

dahdit_multi::Channel* dahdit_multi::free_channel()
{
    const auto free = std::find_if(channels_.begin(), channels_.end(),
                                   [](const std::unique_ptr<Channel>& c) { return !c->active; });
    if (free != channels_.end())
        return free->get();
    if (static_cast<int>(channels_.size()) >= limit_)
        return nullptr;
    channels_.push_back(std::make_unique<Channel>(*this, decoder_config_));
    return channels_.back().get();
}

double dahdit_multi::seconds_at(int64_t block) const
{
    return static_cast<double>(block) * static_cast<double>(band_.layout().hop) /
           static_cast<double>(band_.layout().sample_rate_hz);
}

void dahdit_multi::drop(Channel& channel)
{
    channel.active = false;
    limit_reported_ = false;
    if (signal_slot.fn)
        signal_slot.fn(channel.id, channel.tone_hz, 0, seconds_at(channel.last_keyed + 1), signal_slot.user);
}
