#include "provisional_text.h"

#include "timing/decoded_char.h"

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
    // As the word stage shows it.
    if (ch == DECODED_QUESTION_MARK)
        ch = '?';
    if (count_ == CAPACITY)
        withdraw(1);
    entries_[static_cast<size_t>((first_ + count_) % CAPACITY)] = {ch, last_mark_end_};
    ++count_;
    if (on_change)
        on_change(0, &ch, 1);
}

// The elements of the step went into a new character of their own: not
// into a merge, which leaves them in a longer slot or none.
void ProvisionalText::after_step(const TimingClassifier& classifier)
{
    if (step_elements_ > 0 && classifier.element_count == 0 && classifier.newer.valid &&
        classifier.newer.element_count == step_elements_) {
        step_elements_ = 0;
        add(classifier.newer.ch);
    }
}

void ProvisionalText::released(const TimingClassifier& classifier, char ch)
{
    after_step(classifier);
    if (ch == ' ')
        add(ch);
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
