// Runs a program as a real child process with chosen input, environment and
// limits, and collects what it wrote.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace dahtx_test {

struct Invocation {
    std::vector<std::string> argv;  // argv[0] is passed as given
    std::string stdin_data;
    std::string stdout_path;  // empty: capture standard output
    std::vector<std::pair<std::string, std::string>> env;  // set on top of ours
    long max_file_bytes = -1;  // RLIMIT_FSIZE for the child; -1 leaves it alone
};

struct ProcessResult {
    int status = -1;  // exit status, or 128 + signal number
    std::string out;
    std::string err;
};

ProcessResult run_process(const std::string& executable, const Invocation& call);

// A program left running with standard output into `stdout_path`; stop() sends
// SIGINT and reaps it.
class BackgroundProcess {
public:
    BackgroundProcess(const std::string& executable, const std::vector<std::string>& argv,
                      const std::string& stdout_path);
    ~BackgroundProcess();
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;

    int stop();

private:
    pid_t pid_ = -1;
};

// A fresh private directory, removed with its files at destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string read_file(const std::string& path);

}  // namespace dahtx_test
