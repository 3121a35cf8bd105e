#pragma once
// A server on a free loopback port and the clients that talk to it: through the HTTP client, or
// with raw bytes on a socket of their own.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>

#include "platform/remoting/http_client.hpp"
#include "platform/remoting/http_server.hpp"

namespace zelvantas::remoting {

// Echoes what the handler saw: "<method> <target> <body>".
inline HttpResponse echo(const HttpRequest& request) {
    return {200, "text/plain", request.method + " " + request.target + " " + request.body};
}

inline HttpServerOptions local_options() {
    HttpServerOptions options;
    options.address = "127.0.0.1";
    options.port = 0;
    options.io_threads = 1;
    options.worker_threads = 4;
    return options;
}

// A handler that echoes one request only once the test releases it.
class HeldHandler {
public:
    HttpHandler handler() {
        return [this](const HttpRequest& r) {
            entered_.set_value();
            released_.wait();
            return echo(r);
        };
    }
    void wait_until_entered() { entered_.get_future().wait(); }
    void release() { release_.set_value(); }

private:
    std::promise<void> entered_;
    std::promise<void> release_;
    std::shared_future<void> released_ = release_.get_future().share();
};

inline HttpResponse post(unsigned short port, const std::string& target, const std::string& body,
                         const std::string& method = "POST") {
    HttpClientRequest request;
    request.host = "127.0.0.1";
    request.port = port;
    request.target = target;
    request.method = method;
    request.body = body;
    request.timeout = std::chrono::seconds(10);
    return http_request(request);
}

// Sends raw bytes on a fresh connection from `source` (any loopback address serves on this
// machine) and returns everything the server sends back (nothing when it leaves at once).
inline std::string raw_exchange(unsigned short port, const std::string& bytes, bool half_close,
                                const char* source = "127.0.0.1", bool leave_at_once = false) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    timeval bound{10, 0};  // only ends a failing test
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &from.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
        ::close(fd);
        return "bind failed";
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return "connect failed";
    }
    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (half_close) ::shutdown(fd, SHUT_WR);
    std::string reply;
    if (leave_at_once) {
        ::close(fd);
        return reply;
    }
    char buf[4096];
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) reply.append(buf, std::size_t(n));
    ::close(fd);
    return reply;
}

// The descriptors this process has open now.
inline std::size_t open_descriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
}
}  // namespace zelvantas::remoting
