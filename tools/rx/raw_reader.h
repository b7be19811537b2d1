// Raw input on a descriptor: little-endian 32-bit float mono samples at
// 8000 Hz, or interleaved I/Q pairs of 32-bit float or 16-bit integer.
#pragma once

#include <cstdio>
#include <functional>

// Reads blocks of up to 1024 samples until the end of input or until
// keep_going turns false, and pushes each block as read.
void read_raw(std::FILE* in, const std::function<void(const float*, int)>& push,
              const std::function<bool()>& keep_going);

enum class IqFormat { f32, s16 };

// As read_raw, for I/Q pairs (I first): push gets the two halves of each
// block, scaled to +-1.0 for 16-bit integers.
void read_raw_iq(std::FILE* in, IqFormat format,
                 const std::function<void(const float* i, const float* q, int count)>& push,
                 const std::function<bool()>& keep_going);
