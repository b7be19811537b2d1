// Paths and scratch files shared by the tests that run the real programs.
#pragma once

#include "process_runner.h"
#include "temp_dir.h"
#include "wav_fixture.h"

#include <gtest/gtest.h>

#include <string>

using testenv::ProcessOptions;
using testenv::ProcessResult;
using testenv::read_file;
using testenv::run_process;
using testenv::write_file;

// Set by main from the command line that CMake gives the test program.
extern std::string g_dahrx;
extern std::string g_dahtx;

// A fresh directory per test program, removed with its files at exit.
inline testenv::TempDir& scratch()
{
    static testenv::TempDir dir;
    return dir;
}
