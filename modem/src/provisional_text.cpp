#include "provisional_text.h"

namespace dahdit_internal {

void ProvisionalText::reset()
{
    withdraw(count_);
    covered_until_ = INT64_MIN;
}

void ProvisionalText::add(char ch)
{
    if (last_mark_end_ <= covered_until_)
        return;
    if (count_ == CAPACITY)
        withdraw(1);
    entries_[static_cast<size_t>((first_ + count_) % CAPACITY)] = {ch, last_mark_end_};
    ++count_;
    if (on_change)
        on_change(0, &ch, 1);
}

void ProvisionalText::covered(int64_t sample, int64_t slack)
{
    if (sample + slack > covered_until_)
        covered_until_ = sample + slack;
}

void ProvisionalText::withdraw_covered()
{
    int n = 0;
    while (n < count_ && entries_[static_cast<size_t>((first_ + n) % CAPACITY)].stamp <= covered_until_)
        ++n;
    withdraw(n);
}

void ProvisionalText::withdraw(int count)
{
    if (count <= 0)
        return;
    first_ = (first_ + count) % CAPACITY;
    count_ -= count;
    if (on_change)
        on_change(count, nullptr, 0);
}

}  // namespace dahdit_internal
