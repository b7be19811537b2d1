// Help and version texts of dahrx.
#pragma once

#include <cstdio>

// program: the first command-line word, exactly as invoked.
void print_usage(std::FILE* out, const char* program, const char* library_version);

void print_version(std::FILE* out, const char* library_version);
