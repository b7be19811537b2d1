// How the classifier hands characters to the word post-processor.
#pragma once

namespace dahdit_internal {

// The classifier sends "?" for a character it could not read. A question
// mark it did read (..--..) travels as this code instead, so the word stage
// never takes it for a gap to fill (OK? is not a garbled ONE); the host sees
// "?" for both.
constexpr char DECODED_QUESTION_MARK = '\x1f';

// A character of the Morse table as the classifier sends it.
inline char as_decoded(char table_char) { return table_char == '?' ? DECODED_QUESTION_MARK : table_char; }

}  // namespace dahdit_internal
