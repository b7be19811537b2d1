/*
 * Starts programs with fork and execv and exchanges their standard streams through pipes. In
 * run_process() the child wires up its descriptors and hands over to exec_child(), while the
 * parent feeds input and collects both outputs in one poll loop, so a full pipe in one direction
 * does not block the others. The loop ends when both outputs are closed or the deadline passes;
 * then the child is reaped. BackgroundProcess uses the same child-side helpers, but sends output
 * to a file and runs until stop().
 */
#include "process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace testenv {

namespace {

// Adds to the flags already set. drain() depends on this: its loop ends when read() reports
// EAGAIN, where a blocking descriptor would hold up the parent.
void set_nonblocking(int fd)
{
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Appends what is readable; false once the pipe is closed.
bool drain(int fd, std::string& into)
{
    char buf[65536];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) {
            into.append(buf, static_cast<size_t>(n));
            continue;
        }
        // End of file gives n == 0 and so false. An empty pipe or an interrupted read is tried
        // again in the next round; other errors count as closed.
        return n < 0 && (errno == EAGAIN || errno == EINTR);
    }
}

// The pointers lead into the strings of argv, which must therefore outlive the result. execv needs
// the closing null.
std::vector<char*> c_argv(const std::vector<std::string>& argv)
{
    std::vector<char*> out;
    for (const std::string& a : argv)
        out.push_back(const_cast<char*>(a.c_str()));
    out.push_back(nullptr);
    return out;
}

// In the child only: point a descriptor at a file, or give up.
void redirect(int fd, const char* path, int flags)
{
    const int f = open(path, flags, 0600);
    if (f < 0 || dup2(f, fd) < 0)
        _exit(127);
    close(f);
}

// In the child only: everything but the descriptors, then exec.
[[noreturn]] void exec_child(const std::string& executable, std::vector<char*>& argv, const ProcessOptions& options)
{
    for (const auto& [name, value] : options.env)
        setenv(name.c_str(), value.c_str(), 1);
    // The runner ignores SIGPIPE for itself; a program started from a shell
    // gets the default disposition.
    signal(SIGPIPE, SIG_DFL);
    // A limit of 0 counts too and lets no file grow. Ignored signals stay ignored across execv, so
    // the program itself sees the setting.
    if (options.max_file_bytes >= 0) {
        // Past the limit write() fails with EFBIG instead of killing the child.
        signal(SIGXFSZ, SIG_IGN);
        const rlim_t bytes = static_cast<rlim_t>(options.max_file_bytes);
        const rlimit limit{bytes, bytes};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    execv(executable.c_str(), argv.data());
    // Reached only when execv failed. _exit skips the exit handlers and stdio buffers inherited
    // from the parent, which would otherwise run or be written twice.
    _exit(127);
}

}  // namespace

ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options)
{
    const std::string executable = options.executable.empty() ? argv.at(0) : options.executable;
    std::vector<char*> args = c_argv(argv);
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0 || pipe(err_pipe) != 0)
        return {};
    // Writing to a child that has closed its input then fails with EPIPE, which the loop handles,
    // instead of ending this process. The setting is process-wide and stays after the return.
    signal(SIGPIPE, SIG_IGN);

    const pid_t pid = fork();
    if (pid < 0) {
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
            close(fd);
        return {};
    }
    if (pid == 0) {
        if (options.stdin_fd >= 0)
            dup2(options.stdin_fd, STDIN_FILENO);
        else if (options.stdin_pipe)
            dup2(in_pipe[0], STDIN_FILENO);
        else
            redirect(STDIN_FILENO, "/dev/null", O_RDONLY);
        if (options.stdout_fd >= 0)
            dup2(options.stdout_fd, STDOUT_FILENO);
        else if (options.stdout_path.empty())
            dup2(out_pipe[1], STDOUT_FILENO);
        else
            redirect(STDOUT_FILENO, options.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC);
        dup2(options.stderr_fd >= 0 ? options.stderr_fd : err_pipe[1], STDERR_FILENO);
        // The copies are in place, so the originals go. A child that kept in_pipe[1] would never
        // see the end of its own input.
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
            close(fd);
        exec_child(executable, args, options);
    }
    // With its own copies of the write ends open, the parent would never read end of file from the
    // outputs.
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    set_nonblocking(in_pipe[1]);
    set_nonblocking(out_pipe[0]);
    set_nonblocking(err_pipe[0]);

    ProcessResult result;
    size_t written = 0;
    int in_fd = in_pipe[1];
    // Ends the feeding. in_fd only tells whether data is still to be written; with keep_stdin_open
    // the pipe itself stays open until after the loop.
    const auto stdin_done = [&] {
        if (!options.keep_stdin_open)
            close(in_pipe[1]);
        in_fd = -1;
    };
    if (options.stdin_data.empty())
        stdin_done();
    bool out_open = true, err_open = true, interrupted = false;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(options.timeout_ms);
    while (out_open || err_open) {
        // Input comes last so that a count of 2 leaves it out. The 50 ms limit keeps the interrupt
        // and deadline checks going while the child is silent.
        pollfd fds[3] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}, {in_fd, POLLOUT, 0}};
        poll(fds, in_fd >= 0 ? 3 : 2, 50);
        if (out_open)
            out_open = drain(out_pipe[0], result.out);
        if (err_open)
            err_open = drain(err_pipe[0], result.err);
        if (in_fd >= 0) {
            // A full pipe just fails with EAGAIN and is tried again next round. If 65536 of 100000
            // bytes were taken, the next write starts there with 34464 left.
            const ssize_t n = write(in_fd, options.stdin_data.data() + written,
                                    options.stdin_data.size() - written);
            if (n > 0)
                written += static_cast<size_t>(n);
            if (written == options.stdin_data.size() || (n < 0 && errno == EPIPE))
                stdin_done();
        }
        if (!interrupted && options.interrupt_when && options.interrupt_when(result.err)) {
            kill(pid, SIGINT);
            interrupted = true;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            break;
        }
    }
    // Closes the pipe just once, in the cases where stdin_done() has not. It must precede waitpid,
    // or a child reading to the end of its input might never exit.
    if (in_fd >= 0 || options.keep_stdin_open)
        close(in_pipe[1]);
    close(out_pipe[0]);
    close(err_pipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Standard error stays the parent's. Only a failed fork throws; a program that cannot be started
// shows up as a child exiting with 127.
BackgroundProcess::BackgroundProcess(const std::vector<std::string>& argv, const std::string& stdout_path)
{
    std::vector<char*> args = c_argv(argv);
    pid_ = fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        redirect(STDIN_FILENO, "/dev/null", O_RDONLY);
        redirect(STDOUT_FILENO, stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC);
        exec_child(argv.at(0), args, {});
    }
}

BackgroundProcess::~BackgroundProcess()
{
    stop();
}

// Waits without a time limit, so the program has to end on SIGINT. Resetting pid_ makes a second
// call, or the destructor after stop(), do nothing.
void BackgroundProcess::stop()
{
    if (pid_ < 0)
        return;
    kill(pid_, SIGINT);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

}  // namespace testenv
