/*
 * Writes events into a fixed ring, moving the head past the oldest entry when full.
 */
#include "startup_screen.h"

namespace dahdit_internal {

void StartupScreen::hold(const HeldEvent& event)
{
    if (size_ == CAPACITY) {
        head_ = (head_ + 1) % CAPACITY;
        --size_;
    }
    events_[static_cast<std::size_t>((head_ + size_) % CAPACITY)] = event;
    ++size_;
}

}  // namespace dahdit_internal
