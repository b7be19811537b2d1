// Runs a program as a real child process with chosen standard input,
// environment and limits, and collects its output and exit status, as a
// user's shell would.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace testenv {

struct ProcessResult {
    int exit_status = -1;  // -1 when the child did not exit normally
    std::string out;
    std::string err;
};

struct ProcessOptions {
    // The program to run; empty runs argv[0]. Set it to give the child a
    // different argv[0] than its path.
    std::string executable;
    std::string stdin_data;
    // Standard input is a pipe carrying stdin_data, or /dev/null when false.
    bool stdin_pipe = true;
    // Leaves the pipe open after stdin_data, as a live source would.
    bool keep_stdin_open = false;
    // When >= 0, standard input is this descriptor instead (a terminal, say).
    int stdin_fd = -1;
    // When set, standard output goes to this file instead of being collected.
    std::string stdout_path;
    // When >= 0, standard output is this descriptor instead (a pipe whose
    // reader has gone, say).
    int stdout_fd = -1;
    std::vector<std::pair<std::string, std::string>> env;  // set on top of ours
    // RLIMIT_FSIZE for the child; -1 leaves it alone.
    long max_file_bytes = -1;
    // Called with the child's standard error so far, about every 50 ms;
    // returning true sends SIGINT once.
    std::function<bool(const std::string& err_so_far)> interrupt_when;
    // The child is killed (and the result marked -1) after this long.
    int timeout_ms = 60000;
};

ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// A program left running with standard output into `stdout_path`, for a
// recorder that must run alongside the program under test; stop() sends
// SIGINT and reaps it.
class BackgroundProcess {
public:
    BackgroundProcess(const std::vector<std::string>& argv, const std::string& stdout_path);
    ~BackgroundProcess();
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;

    void stop();

private:
    pid_t pid_ = -1;
};

}  // namespace testenv
