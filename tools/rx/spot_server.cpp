/*
 * Serves lines to TCP clients from one background thread built around poll(). start() opens the
 * listening socket and a wake pipe, then starts run(), which accepts clients, discards what they
 * send and writes out their queues. broadcast() only appends to the queues under mutex_ and wakes
 * the thread through the pipe, so its caller does not wait for a socket. stop() sets a flag, lets
 * the thread drain, joins it and closes the descriptors. While the thread runs, only it adds or
 * removes clients, which lets run() match poll results to clients by index.
 */
#include "spot_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

// 262144 bytes, about 3400 spot lines of 77 bytes with their line ends.
constexpr size_t kMaxBacklogBytes = 256 * 1024;
constexpr const char* kGreeting = "dahrx CW skimmer. Please enter your call:\r\n";
constexpr int kDrainMs = 1000;

bool set_non_blocking(int fd) { return fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) == 0; }

}  // namespace

SpotServer::~SpotServer() { stop(); }

bool SpotServer::start(int port, std::string& error)
{
    listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int pipe_fds[2] = {-1, -1};
    const int one = 1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    // Only this machine: a logging program on the same host is the client
    // this serves, and nothing here checks who connects.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // pipe2 comes last in the chain, so a failure at any step leaves no pipe ends to close.
    if (listen_fd_ < 0 || setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
        bind(listen_fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(listen_fd_, 16) != 0 || !set_non_blocking(listen_fd_) || pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        // Read before close(), which may overwrite errno.
        error = std::strerror(errno);
        if (listen_fd_ >= 0)
            close(listen_fd_);
        listen_fd_ = -1;
        return false;
    }
    wake_read_ = pipe_fds[0];
    wake_write_ = pipe_fds[1];
    // Started last, because run() uses the descriptors without a lock.
    thread_ = std::thread([this] { run(); });
    return true;
}

void SpotServer::broadcast(const std::string& line)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (Client& c : clients_)
            c.out += line + "\r\n";
    }
    wake();
}

void SpotServer::wake()
{
    if (wake_write_ >= 0) {
        const char byte = 1;
        // When the pipe is full this write fails and nothing is lost: the bytes already waiting
        // wake poll().
        [[maybe_unused]] const ssize_t n = write(wake_write_, &byte, 1);
    }
}

void SpotServer::stop()
{
    if (!thread_.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake();
    thread_.join();
    for (const Client& c : clients_)
        close(c.fd);
    clients_.clear();
    close(listen_fd_);
    close(wake_read_);
    close(wake_write_);
    listen_fd_ = wake_read_ = wake_write_ = -1;
}

void SpotServer::accept_clients()
{
    // Relies on the non-blocking listener: accept4 fails once no connection waits, which ends the
    // loop. The caller must not hold mutex_, which is taken here for each client.
    for (;;) {
        const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        std::lock_guard<std::mutex> lock(mutex_);
        clients_.push_back(Client{fd, kGreeting});
    }
}

void SpotServer::run()
{
    using Clock = std::chrono::steady_clock;
    Clock::time_point drain_until{};
    std::vector<pollfd> fds;
    for (;;) {
        fds.clear();
        bool stopping = false;
        bool backlog = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping = stopping_;
            for (const Client& c : clients_) {
                // POLLOUT is requested only with data queued; an idle socket is usually writable
                // and would make poll() return at once, over and over.
                fds.push_back(pollfd{c.fd, static_cast<short>(POLLIN | (c.out.empty() ? 0 : POLLOUT)), 0});
                backlog = backlog || !c.out.empty();
            }
        }
        if (stopping) {
            if (drain_until == Clock::time_point{})
                drain_until = Clock::now() + std::chrono::milliseconds(kDrainMs);
            if (!backlog || Clock::now() >= drain_until)
                return;
        }
        fds.push_back(pollfd{listen_fd_, POLLIN, 0});
        fds.push_back(pollfd{wake_read_, POLLIN, 0});
        // While draining, the 50 ms timeout brings the loop back to check the deadline.
        if (poll(fds.data(), fds.size(), stopping ? 50 : -1) < 0 && errno != EINTR)
            return;
        char scratch[512];
        // Emptied before the queues are served, so a wake that comes later still ends the next
        // poll().
        while (read(wake_read_, scratch, sizeof scratch) > 0) {
        }
        if (fds[fds.size() - 2].revents & POLLIN)
            accept_clients();

        std::lock_guard<std::mutex> lock(mutex_);
        // Clients just accepted sit past this count and have no poll result until the next pass.
        const size_t polled = fds.size() - 2;
        std::vector<int> gone;
        for (size_t i = 0; i < polled; ++i) {
            Client& c = clients_[i];
            bool drop = (fds[i].revents & (POLLERR | POLLNVAL)) != 0;
            if (!drop && (fds[i].revents & (POLLIN | POLLHUP))) {
                // What a client types (its call, commands) is read and let go.
                const ssize_t n = recv(c.fd, scratch, sizeof scratch, 0);
                drop = n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
            }
            if (!drop && !c.out.empty()) {
                const ssize_t n = send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
                if (n > 0)
                    c.out.erase(0, static_cast<size_t>(n));
                else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                    drop = true;
            }
            // Measured after the send, so only what the client has not taken counts.
            if (drop || c.out.size() > kMaxBacklogBytes)
                gone.push_back(c.fd);
        }
        // Removed after the loop, because erasing inside it would shift clients_ against fds.
        for (int fd : gone) {
            close(fd);
            clients_.erase(std::remove_if(clients_.begin(), clients_.end(), [fd](const Client& c) { return c.fd == fd; }),
                           clients_.end());
        }
    }
}
