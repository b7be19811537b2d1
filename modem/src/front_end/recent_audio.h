// The last few seconds of internal audio, so that a tone search that has
// just found its signal can have them decoded again at the tone found.
#pragma once

#include <algorithm>
#include <vector>

namespace dahdit_internal {

class RecentAudio {
public:
    // Storage is allocated here once; capacity 0 keeps nothing.
    explicit RecentAudio(int capacity) : ring_(static_cast<size_t>(std::max(capacity, 0))) {}

    int capacity() const { return static_cast<int>(ring_.size()); }
    int size() const { return count_; }

    // Keeps x, forgetting the oldest sample when full.
    void push(float x)
    {
        if (ring_.empty())
            return;
        ring_[static_cast<size_t>(next_)] = x;
        next_ = next_ + 1 == capacity() ? 0 : next_ + 1;
        count_ = std::min(count_ + 1, capacity());
    }

    void push_all(const float* x, int count)
    {
        for (int i = 0; i < count; ++i)
            push(x[i]);
    }

    // Hands the newest n samples (at most all kept) to sink, oldest first.
    template <typename Sink>
    void replay_last(int n, Sink&& sink) const
    {
        n = std::min(n, count_);
        int at = next_ - n;
        if (at < 0)
            at += capacity();
        for (int i = 0; i < n; ++i) {
            sink(ring_[static_cast<size_t>(at)]);
            at = at + 1 == capacity() ? 0 : at + 1;
        }
    }

    void clear()
    {
        next_ = 0;
        count_ = 0;
    }

private:
    std::vector<float> ring_;
    int next_ = 0;
    int count_ = 0;
};

}  // namespace dahdit_internal
