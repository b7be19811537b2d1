// Process-wide state of one dahrx run: the decoder, its three callbacks and
// the outputs they write to. The callbacks are registered with a null user
// pointer, so they reach the run through these globals.
#pragma once

#include "dahdit.h"
#include "log_file.h"
#include "options.h"
#include "text_output.h"
#include "udp_sender.h"

#include <atomic>
#include <memory>

extern Options* g_opts;
extern dahdit* g_ctx;                 // decoder in use; replaced when re-created
extern std::atomic<bool> g_running;   // cleared by SIGINT or SIGTERM
extern LogFile g_log;
extern UdpSender g_udp;

// Standard output for this run; created once the source is known, because
// plain-text labels depend on it.
extern std::unique_ptr<TextOutput> g_text;

// Creates the decoder for the options at sample_rate_hz, registers the
// callbacks and stores it in g_ctx; false when the library refuses.
bool create_decoder(float sample_rate_hz);

// Destroys the current decoder and creates a fresh one at the real rate.
bool recreate_decoder(float sample_rate_hz);

// Pushes one block into g_ctx and advances the stream clock.
void push_samples(const float* samples, int count);

// Pushes one second of silence, so that the decoder releases the characters
// it still holds when a source ends or is stopped.
void push_closing_silence();

// Seconds of audio pushed so far.
double stream_seconds();

// Installs the SIGINT and SIGTERM handler and ignores SIGPIPE.
void install_stop_handler();

// Last datagram, closing line feed, log and decoder closed. Returns the exit
// status: 1 when decoded text could not be written to standard output or the log.
int end_of_run();
