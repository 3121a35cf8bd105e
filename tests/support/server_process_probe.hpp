#pragma once
// For tests that run the server executable: starting it on a free loopback port and waiting,
// bounded, until it answers the probe or ends.
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <exception>
#include <functional>
#include <thread>

#include "platform/remoting/http_client.hpp"

namespace zelvantas::testing {

// A loopback port free at the moment of asking (the kernel's choice for port 0). Another program
// may take it before the server listens on it: start_on_free_port starts again then.
inline unsigned short free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t length = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
    ::close(fd);
    return ntohs(addr.sin_port);
}

enum class ProbeOutcome { answered, ended, silent };

// Waits until the server process `pid` answers the probe on `port` (answered), ends (ended: the
// process is reaped) or `limit` passes (silent: it still runs).
inline ProbeOutcome await_probe(pid_t pid, unsigned short port, std::chrono::milliseconds limit = std::chrono::minutes(2)) {
    remoting::HttpClientRequest probe;
    probe.host = "127.0.0.1";
    probe.port = port;
    probe.target = "/Bin";
    probe.body = "12345";
    probe.timeout = std::chrono::seconds(5);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        try {
            if (remoting::http_request(probe).body == "PROBEDOK") return ProbeOutcome::answered;
        } catch (const std::exception&) {
        }
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) return ProbeOutcome::ended;
        if (std::chrono::steady_clock::now() >= deadline) return ProbeOutcome::silent;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

struct ServerChild {
    pid_t pid = -1;  // -1: no start answered the probe
    unsigned short port = 0;
};

// Starts the server through `start(port)` (which writes the configuration for `port`, forks and
// runs the executable and returns its process id) on a free port, until it answers the probe. A
// server that ends before answering (its port taken meanwhile) is started again on another port,
// five times at most; one that neither answers nor ends within the probe's bound is killed.
inline ServerChild start_on_free_port(const std::function<pid_t(unsigned short port)>& start) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        const unsigned short port = free_port();
        const pid_t pid = start(port);
        if (pid <= 0) return {};
        switch (await_probe(pid, port)) {
            case ProbeOutcome::answered:
                return {pid, port};
            case ProbeOutcome::ended:
                continue;
            case ProbeOutcome::silent:
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
                return {};
        }
    }
    return {};
}

}  // namespace zelvantas::testing
