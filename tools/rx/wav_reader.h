// Streaming WAV reader: integer PCM of 8, 16 or 32 bits or 32-bit float,
// plain or in an extensible format chunk, first channel only, read in fixed blocks so memory does not grow with the
// file's length.
#pragma once

#include <cstdio>
#include <functional>

struct WavSink {
    // Called once the format is known; false means the decoder could not be
    // re-created at that rate.
    std::function<bool(float sample_rate_hz)> begin;
    std::function<void(const float* samples, int count)> push;
    // Optional: when set, the first two channels are wanted (I and Q of an
    // SDR recording) and go here instead of push; a mono file is refused.
    std::function<void(const float* first, const float* second, int count)> push_pairs;
    // False once a stop was requested; checked between blocks.
    std::function<bool()> keep_going;
    // Optional: told the length of the audio before its first block, and
    // that reading has ended, before any message about how it ended.
    std::function<void(double duration_s)> data_begins;
    std::function<void()> data_ends;
};

// Reads one WAV stream from in and pushes its first channel. Every message
// (errors and notices) goes to err; none of them is fatal to the caller,
// which carries on with its end of run.
void read_wav(std::FILE* in, std::FILE* err, const WavSink& sink);

// Opens path and reads it as above.
void read_wav_file(const char* path, std::FILE* err, const WavSink& sink);
