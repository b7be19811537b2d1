// Runs a program as a child process with given standard input and collects
// its output and exit status, as a user's shell would.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct ProcessResult {
    int exit_status = -1;  // -1 when the child did not exit normally
    std::string out;
    std::string err;
};

struct ProcessOptions {
    std::string stdin_data;
    // Standard input is a pipe carrying stdin_data, or /dev/null when false.
    bool stdin_pipe = true;
    // Leaves the pipe open after stdin_data, as a live source would.
    bool keep_stdin_open = false;
    // When >= 0, standard input is this descriptor instead (a terminal, say).
    int stdin_fd = -1;
    // Called with the child's standard error so far, about every 50 ms;
    // returning true sends SIGINT once.
    std::function<bool(const std::string& err_so_far)> interrupt_when;
    // The child is killed (and the result marked -1) after this long.
    int timeout_ms = 60000;
};

ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options = {});
