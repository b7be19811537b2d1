// The key events that make up the word being decoded. When another sender
// turns out to have taken over inside it (after a pause too short to tell),
// his part of it is decoded again, measured on his own timing.
#pragma once

#include "front_end/startup_screen.h"

#include <array>
#include <cstddef>

namespace dahdit_internal {

class WordEvents {
public:
    static constexpr int CAPACITY = 64;  // a longer "word" is noise keying

    void clear()
    {
        size_ = 0;
        overflowed_ = false;
    }

    void add(const HeldEvent& event)
    {
        if (size_ == CAPACITY) {
            overflowed_ = true;
            return;
        }
        events_[static_cast<std::size_t>(size_++)] = event;
    }

    // Passes the events after the word's longest space (where one sender
    // stopped and the other began) to fn, in order; nothing after overflow.
    template <typename Fn>
    void after_longest_space(Fn&& fn) const
    {
        if (overflowed_)
            return;
        int start = 0;
        int longest = 0;
        for (int i = 0; i < size_; ++i) {
            const HeldEvent& e = events_[static_cast<std::size_t>(i)];
            if (e.kind == HeldEvent::Kind::Space && e.samples > longest) {
                longest = e.samples;
                start = i + 1;
            }
        }
        for (int i = start; i < size_; ++i)
            fn(events_[static_cast<std::size_t>(i)]);
    }

private:
    std::array<HeldEvent, CAPACITY> events_{};
    int size_ = 0;
    bool overflowed_ = false;
};

}  // namespace dahdit_internal
