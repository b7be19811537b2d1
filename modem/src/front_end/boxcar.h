// Running mean over the last N samples, with storage allocated once.
#pragma once

#include <algorithm>
#include <vector>

namespace dahdit_internal {

class Boxcar {
public:
    // capacity: the longest length ever used; length: 1..capacity (0 = unused).
    Boxcar(int capacity, int length) : ring_(static_cast<size_t>(capacity), 0.0f), length_(length) {}

    int length() const { return length_; }

    // Clears the window; length must not exceed the capacity.
    void set_length(int length)
    {
        length_ = length;
        clear();
    }

    void clear()
    {
        std::fill(ring_.begin(), ring_.end(), 0.0f);
        sum_ = 0.0f;
        index_ = 0;
    }

    float process(float x)
    {
        sum_ += x - ring_[static_cast<size_t>(index_)];
        ring_[static_cast<size_t>(index_)] = x;
        if (++index_ == length_)
            index_ = 0;
        return sum_ / static_cast<float>(length_);
    }

private:
    std::vector<float> ring_;
    int length_;
    int index_ = 0;
    float sum_ = 0.0f;
};

}  // namespace dahdit_internal
