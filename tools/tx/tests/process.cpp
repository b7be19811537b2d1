/*
 * Each run forks, and the child points its standard descriptors at files before exec, so the
 * parent has no pipes to drain and cannot deadlock on a full one. The blocking run waits for the
 * child to end and only then reads its files back. They normally live in a scratch directory that
 * is removed on return, so the output has to be in strings by then. The background run shares the
 * argument and status helpers but keeps the pid until it is stopped.
 */
#include "process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace dahtx_test {

namespace {

void write_file(const std::string& path, const std::string& data)
{
    std::ofstream f(path, std::ios::binary);
    f << data;
    if (!f)
        throw std::runtime_error("cannot write " + path);
}

// The pointers borrow from the strings in argv, which must stay alive and unchanged until exec.
// The closing null is how execv finds the end.
std::vector<char*> c_argv(const std::vector<std::string>& argv)
{
    std::vector<char*> out;
    for (const std::string& a : argv)
        out.push_back(const_cast<char*>(a.c_str()));
    out.push_back(nullptr);
    return out;
}

// In the child only: point a descriptor at a file or leave on failure.
void redirect(int fd, const std::string& path, int flags)
{
    const int f = open(path.c_str(), flags, 0600);
    if (f < 0 || dup2(f, fd) < 0)
        _exit(127);
    close(f);
}

// Exit code 3 gives 3; death by SIGINT (2) gives 128 + 2 = 130. A 127 can also come from the child
// failing before or at exec.
int exit_status(int raw)
{
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

}  // namespace

ProcessResult run_process(const std::string& executable, const Invocation& call)
{
    TempDir io;
    const std::string in_path = io.file("stdin");
    const std::string out_path = call.stdout_path.empty() ? io.file("stdout") : call.stdout_path;
    const std::string err_path = io.file("stderr");
    write_file(in_path, call.stdin_data);
    std::vector<char*> argv = c_argv(call.argv);

    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        redirect(STDIN_FILENO, in_path, O_RDONLY);
        redirect(STDOUT_FILENO, out_path, O_WRONLY | O_CREAT | O_TRUNC);
        redirect(STDERR_FILENO, err_path, O_WRONLY | O_CREAT | O_TRUNC);
        // Runs after the fork, so the parent's own environment stays as it was.
        for (const auto& [name, value] : call.env)
            setenv(name.c_str(), value.c_str(), 1);
        // Zero is a real limit here, not "off". An ignored signal stays ignored across execv, so
        // the started program inherits it along with the limit, which also covers the captured
        // output files.
        if (call.max_file_bytes >= 0) {
            // Past the limit write() fails with EFBIG instead of killing the child.
            signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{static_cast<rlim_t>(call.max_file_bytes), static_cast<rlim_t>(call.max_file_bytes)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        execv(executable.c_str(), argv.data());
        _exit(127);
    }
    int raw = 0;
    waitpid(pid, &raw, 0);
    ProcessResult r;
    r.status = exit_status(raw);
    r.out = call.stdout_path.empty() ? read_file(out_path) : std::string();
    r.err = read_file(err_path);
    return r;
}

BackgroundProcess::BackgroundProcess(const std::string& executable, const std::vector<std::string>& argv,
                                     const std::string& stdout_path)
{
    std::vector<char*> args = c_argv(argv);
    pid_ = fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        redirect(STDIN_FILENO, "/dev/null", O_RDONLY);
        redirect(STDOUT_FILENO, stdout_path, O_WRONLY | O_CREAT | O_TRUNC);
        execv(executable.c_str(), args.data());
        _exit(127);
    }
}

BackgroundProcess::~BackgroundProcess()
{
    stop();
}

int BackgroundProcess::stop()
{
    // After the first stop pid_ is -1, so the destructor may follow an explicit stop. Without this
    // guard kill(-1, ...) would signal every process we may signal.
    if (pid_ < 0)
        return -1;
    kill(pid_, SIGINT);
    int raw = 0;
    waitpid(pid_, &raw, 0);
    pid_ = -1;
    return exit_status(raw);
}

TempDir::TempDir()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base ? base : "/tmp") + "/dahtx-test-XXXXXX";
    // mkdtemp replaces the X's in place, so the path is known only afterwards.
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir()
{
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

// A file that cannot be opened reads as an empty string, not an error.
std::string read_file(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

}  // namespace dahtx_test
