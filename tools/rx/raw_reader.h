// Raw input: little-endian 32-bit float mono samples at 8000 Hz.
#pragma once

#include <cstdio>
#include <functional>

// Reads blocks of up to 1024 samples until the end of input or until
// keep_going turns false, and pushes each block as read.
void read_raw(std::FILE* in, const std::function<void(const float*, int)>& push,
              const std::function<bool()>& keep_going);
