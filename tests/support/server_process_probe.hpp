#pragma once
// For tests that run the server executable: a loopback port nobody listens on, and the wait for
// a started server to answer the probe.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <exception>
#include <thread>

#include "platform/remoting/http_client.hpp"

namespace zelvantas::testing {

// A loopback port free at the moment of asking (the kernel's choice for port 0).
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

// Whether the server on `port` answers a probe within `attempts` tries, 100 ms apart.
inline bool answers_probe(unsigned short port, int attempts = 100) {
    remoting::HttpClientRequest probe;
    probe.host = "127.0.0.1";
    probe.port = port;
    probe.target = "/Bin";
    probe.body = "12345";
    probe.timeout = std::chrono::seconds(2);
    for (int attempt = 0; attempt < attempts; ++attempt) {
        try {
            if (remoting::http_request(probe).body == "PROBEDOK") return true;
        } catch (const std::exception&) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

}  // namespace zelvantas::testing
