// Spot lines for logging programs on a telnet-style TCP port of the local
// machine, to any number of clients. A client that reads nothing, sends
// nothing or goes away mid-line holds up no other: sockets are non-blocking,
// each client's backlog is bounded, and a client past it is dropped.
#pragma once

#include <mutex>
#include <string>
#include <thread>
#include <vector>

class SpotServer {
public:
    SpotServer() = default;
    ~SpotServer();
    SpotServer(const SpotServer&) = delete;
    SpotServer& operator=(const SpotServer&) = delete;

    // Listens on 127.0.0.1:port. Returns false, with errno's text in error,
    // when the port cannot be had.
    bool start(int port, std::string& error);

    // Queues a line (without line end) for every client connected now.
    // Safe from any thread.
    void broadcast(const std::string& line);

    // Gives clients up to a second to take what is queued, then closes all.
    void stop();

private:
    struct Client {
        int fd;
        std::string out;
    };

    void run();
    void accept_clients();
    void wake();

    int listen_fd_ = -1;
    int wake_read_ = -1;
    int wake_write_ = -1;
    bool stopping_ = false;  // under mutex_
    std::mutex mutex_;
    std::vector<Client> clients_;  // under mutex_
    std::thread thread_;
};
