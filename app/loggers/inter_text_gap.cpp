/*
 * Counts in dots of 1200 / wpm ms: at 30 WPM a letter gap is 120 ms and a word gap 280 ms, and a
 * speed below 1 counts as 1.
 */
#include "inter_text_gap.h"

#include <algorithm>

int interTextGapMs(int wpm, bool wordBreak) { return (wordBreak ? 7 : 3) * 1200 / std::max(1, wpm); }
