/*
 * Gathers decoded characters into one word per signal id and passes each finished word on, whether
 * a space, the end of its signal or finish() ended it. In JSON mode characters are printed as they
 * come and words go just to the sink. In plain text a word is printed whole, and line_signal_
 * remembers whose line is open, so words of different signals do not mix on one line.
 */
#include "signal_text_output.h"

#include <utility>

namespace {
// A spot line is built from the options and decoded text; escaped, no
// character of it can end the JSON string or the line early.
std::string json_escaped(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char code[8];
            std::snprintf(code, sizeof code, "\\u%04x", u);
            out += code;
        } else {
            out += c;
        }
    }
    return out;
}
}  // namespace

SignalTextOutput::SignalTextOutput(std::FILE* out, bool json, WordSink on_word)
    : out_(out), json_(json), on_word_(std::move(on_word))
{
}

void SignalTextOutput::write_char(int id, float tone_hz, char ch, float confidence, float wpm, float snr_db)
{
    if (json_) {
        // The decoder's alphabet holds nothing else that JSON must escape.
        std::fprintf(out_, "{\"signal\":%d,\"freq\":%.1f,\"char\":\"%c\",\"conf\":%.2f,\"wpm\":%.1f,\"snr\":%.1f}\n", id,
                     static_cast<double>(tone_hz), ch == '"' || ch == '\\' ? '?' : ch, static_cast<double>(confidence),
                     static_cast<double>(wpm), static_cast<double>(snr_db));
        std::fflush(out_);
    }
    Pending& pending = words_[id];
    // Refreshed with each character, so a word that ends without a space still has a speed and
    // level to report.
    pending.tone_hz = tone_hz;
    pending.wpm = wpm;
    pending.snr_db = snr_db;
    if (ch != ' ') {
        pending.word += ch;
        return;
    }
    // A second space in a row finds no word and reports nothing.
    if (!pending.word.empty())
        word_done(id, tone_hz, pending.word, wpm, snr_db);
    pending.word.clear();
}

void SignalTextOutput::word_done(int id, float tone_hz, const std::string& word, float wpm, float snr_db)
{
    if (!json_)
        write_word(id, tone_hz, word);
    if (on_word_)
        on_word_(id, tone_hz, word, wpm, snr_db);
}

void SignalTextOutput::signal_event(int id, float tone_hz, bool present, double time_s)
{
    if (json_) {
        std::fprintf(out_, "{\"signal\":%d,\"freq\":%.1f,\"event\":\"%s\",\"time\":%.2f}\n", id,
                     static_cast<double>(tone_hz), present ? "appeared" : "gone", time_s);
        std::fflush(out_);
    }
    if (present)
        return;
    const auto pending = words_.find(id);
    if (pending != words_.end()) {
        // Copied before the erase, since word_done takes the word by reference.
        const Pending held = pending->second;
        words_.erase(pending);
        if (!held.word.empty())
            word_done(id, tone_hz, held.word, held.wpm, held.snr_db);
    }
    if (line_signal_ == id)
        end_line();
}

void SignalTextOutput::write_spot(const std::string& line, std::time_t time)
{
    if (json_) {
        std::fprintf(out_, "{\"spot\":\"%s\",\"time\":%lld}\n", json_escaped(line).c_str(),
                     static_cast<long long>(time));
    } else {
        // This also resets line_signal_, so the next word gets a fresh label even if its signal
        // had the line before.
        end_line();
        std::fprintf(out_, "%s\n", line.c_str());
    }
    std::fflush(out_);
}

void SignalTextOutput::write_word(int id, float tone_hz, const std::string& word)
{
    // 0 stands for no open line, so signal ids must not be 0.
    if (line_signal_ != id) {
        end_line();
        std::fprintf(out_, "[%4.0f Hz] %s", static_cast<double>(tone_hz), word.c_str());
        line_signal_ = id;
    } else {
        std::fprintf(out_, " %s", word.c_str());
    }
    std::fflush(out_);
}

void SignalTextOutput::end_line()
{
    if (line_signal_ != 0)
        std::fputc('\n', out_);
    line_signal_ = 0;
}

void SignalTextOutput::finish()
{
    // A moved-from map has no guaranteed content, hence the clear(); a second finish() then finds
    // no words.
    const std::map<int, Pending> held = std::move(words_);
    words_.clear();
    for (const auto& entry : held)
        if (!entry.second.word.empty())
            word_done(entry.first, entry.second.tone_hz, entry.second.word, entry.second.wpm, entry.second.snr_db);
    end_line();
    std::fflush(out_);
}
