/*
 * Writes decoded characters to a stdio stream, as running plain text or as JSON records, one per
 * line. In plain mode note_space only sets a flag and the next character acts on it, so a pause
 * must be reported before the character that follows it. In JSON mode two running counters number
 * the provisional characters and track how many are withdrawn. finish closes what either mode left
 * open.
 */
#include "text_output.h"

#include <utility>

TextOutput::TextOutput(std::FILE* out, bool json, LineLabel label)
    : out_(out), json_(json), label_(std::move(label))
{
}

void TextOutput::write_char(char ch, float confidence, float freq_hz, float wpm, double stream_s)
{
    if (!json_) {
        write_plain(ch, stream_s);
        return;
    }
    // Only the double quote would break the line; the decoder's alphabet
    // holds no other character that needs escaping.
    std::fprintf(out_, "{\"char\":\"%c\",\"conf\":%.2f,\"freq\":%.1f,\"wpm\":%.1f}\n",
                 ch == '"' ? '?' : ch, static_cast<double>(confidence),
                 static_cast<double>(freq_hz), static_cast<double>(wpm));
    std::fflush(out_);
}

void TextOutput::write_provisional(int withdrawn, const char* text, int length)
{
    if (!json_)
        return;
    if (withdrawn > 0) {
        // The range is half-open and starts at the oldest index not yet withdrawn: with 2
        // withdrawn before and 3 now, it runs from 2 to 5 and covers 2, 3 and 4.
        std::fprintf(out_, "{\"withdraw_from\":%ld,\"withdraw_to\":%ld}\n", provisional_withdrawn_,
                     provisional_withdrawn_ + withdrawn);
        provisional_withdrawn_ += withdrawn;
    }
    for (int i = 0; i < length; ++i)
        std::fprintf(out_, "{\"provisional\":\"%c\",\"index\":%ld}\n", text[i] == '"' ? '?' : text[i],
                     provisional_given_++);
    std::fflush(out_);
}

void TextOutput::write_plain(char ch, double stream_s)
{
    if (label_) {
        if (!at_line_start_ && pause_seen_) {
            std::fputc('\n', out_);
            at_line_start_ = true;
            need_newline_ = false;
        }
        pause_seen_ = false;
        if (at_line_start_ && ch != '\n')
            std::fprintf(out_, "[%s] ", label_(stream_s).c_str());
    }
    std::fputc(ch, out_);
    at_line_start_ = ch == '\n';
    need_newline_ = ch != '\n';
    if (ch == ' ' || ch == '\n')
        std::fflush(out_);
}

void TextOutput::note_space(double duration_s)
{
    // A shorter space leaves the flag set; only the next labelled character clears it.
    if (duration_s >= kPauseNewLineS)
        pause_seen_ = true;
}

void TextOutput::finish()
{
    // The decoder drops what it still holds at the end; a reader must not
    // keep showing it.
    if (json_ && provisional_withdrawn_ < provisional_given_)
        write_provisional(static_cast<int>(provisional_given_ - provisional_withdrawn_), nullptr, 0);
    if (need_newline_)
        std::fputc('\n', out_);
    need_newline_ = false;
    std::fflush(out_);
}
