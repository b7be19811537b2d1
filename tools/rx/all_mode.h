// The multi-signal mode of dahrx (--all): every signal in the passband of
// a file, standard input or a live device, and the spots of the callsigns.
#pragma once

#include "options.h"

// Runs the whole mode. Returns the exit status.
int run_all(const Options& opts);
