/*
 * Forks a child with redirected standard streams and serves its pipes from one polling loop. Each
 * pass drains output and error, sends more input, then checks the interrupt condition and the
 * deadline, so a full pipe on one side can't stall the others. When both outputs are closed or
 * time is up, the child is reaped for its status.
 */
#include "process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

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
        // EAGAIN means empty for now and EINTR means try again on the next pass; end of file (0)
        // or another error ends the stream.
        return n < 0 && (errno == EAGAIN || errno == EINTR);
    }
}

}  // namespace

ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options)
{
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0 || pipe(err_pipe) != 0)
        return {};
    // Writing to a child that no longer reads then fails with EPIPE, handled below, instead of
    // killing the test program.
    signal(SIGPIPE, SIG_IGN);

    const pid_t pid = fork();
    if (pid == 0) {
        if (options.stdin_fd >= 0) {
            dup2(options.stdin_fd, STDIN_FILENO);
        } else if (options.stdin_pipe) {
            dup2(in_pipe[0], STDIN_FILENO);
        } else {
            const int null_fd = open("/dev/null", O_RDONLY);
            dup2(null_fd, STDIN_FILENO);
        }
        dup2(out_pipe[1], STDOUT_FILENO);
        dup2(err_pipe[1], STDERR_FILENO);
        // A copy of in_pipe[1] left in the child would keep its own standard input from ever
        // reaching end of file.
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
            close(fd);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    // If the parent kept the write ends of the output pipes, drain() would never see them close.
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    set_nonblocking(in_pipe[1]);
    set_nonblocking(out_pipe[0]);
    set_nonblocking(err_pipe[0]);

    ProcessResult result;
    size_t written = 0;
    // Becomes -1 when nothing is left to send, while in_pipe[1] keeps the descriptor for a later
    // close.
    int in_fd = in_pipe[1];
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
        pollfd fds[3] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}, {in_fd, POLLOUT, 0}};
        // The 50 ms limit lets the interrupt and deadline checks run even while the child is
        // silent.
        poll(fds, in_fd >= 0 ? 3 : 2, 50);
        if (out_open)
            out_open = drain(out_pipe[0], result.out);
        if (err_open)
            err_open = drain(err_pipe[0], result.err);
        if (in_fd >= 0) {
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
    // Still open if the loop ended before all input was sent, or if it was kept open on purpose.
    if (in_fd >= 0 || options.keep_stdin_open)
        close(in_pipe[1]);
    close(out_pipe[0]);
    close(err_pipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal, such as SIGKILL at the deadline, gives -1.
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}
