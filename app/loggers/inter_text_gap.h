#ifndef TARVIK_INTER_TEXT_GAP_H
#define TARVIK_INTER_TEXT_GAP_H

// The pause between two texts sent one after the other, so that streamed
// text keeps the spacing it would have had as one text: a letter gap, or a
// word gap when a separator stands between them.
int interTextGapMs(int wpm, bool wordBreak);

#endif
