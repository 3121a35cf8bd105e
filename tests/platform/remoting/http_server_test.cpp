#include "platform/remoting/http_server.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <vector>

#include "http_server_fixture.hpp"
#include "platform/system/error.hpp"

namespace zelvantas::remoting {
namespace {

TEST(HttpServer, RaisesTheDescriptorLimitToHoldItsConnections) {
    HttpServerOptions options = local_options();
    options.max_connections = 200;
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_max < 1000) GTEST_SKIP() << "hard limit of descriptors too low: " << limit.rlim_max;
    limit.rlim_cur = 64;  // the whole process (one test per process under ctest)
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);

    HttpServer server(options, echo);
    server.start();
    // 150 connections waiting for the rest of their request, each a descriptor here and one in
    // the server, and a call beside them.
    std::vector<int> waiting;
    for (int i = 0; i < 150; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0) << "connection " << i;
        waiting.push_back(fd);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(server.port());
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ::send(fd, "POST /Bin HTTP/1.1\r\n", 17, MSG_NOSIGNAL);
    }
    EXPECT_EQ(post(server.port(), "/Bin", "beside them").body, "POST /Bin beside them");
    for (int fd : waiting) ::close(fd);
}

// A burst of clients must find room in the listen queue while the server accepts none of them: a
// short queue (45) dropped the connection attempts beyond it, which clients retry only a second or
// more later. The server here takes one connection and leaves the others queued.
TEST(HttpServer, ListenQueueHoldsABurstOfClients) {
    constexpr int kClients = 64;
    int system_most = 0;
    std::ifstream("/proc/sys/net/core/somaxconn") >> system_most;
    if (system_most < kClients) GTEST_SKIP() << "net.core.somaxconn is " << system_most;
    HttpServerOptions options = local_options();
    options.max_connections = 1;
    HttpServer server(options, echo);
    server.start();

    std::vector<int> fds;
    std::vector<pollfd> pending;
    for (int i = 0; i < kClients; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ASSERT_GE(fd, 0);
        fds.push_back(fd);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(server.port());
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ASSERT_TRUE(rc == 0 || errno == EINPROGRESS) << "client " << i;
        pending.push_back({fd, POLLOUT, 0});
    }
    // Queued connections are complete at once on loopback; a dropped attempt stays pending (its
    // retries find the queue still full). The bound of 100 rounds only ends a failing test.
    int connected = 0;
    for (int round = 0; round < 100 && connected < kClients; ++round) {
        ::poll(pending.data(), pending.size(), 100);
        for (pollfd& client : pending) {
            if (client.fd < 0 || !(client.revents & POLLOUT)) continue;
            int error = -1;
            socklen_t size = sizeof error;
            ::getsockopt(client.fd, SOL_SOCKET, SO_ERROR, &error, &size);
            EXPECT_EQ(error, 0);
            ++connected;
            client.fd = -1;  // no longer polled
        }
    }
    EXPECT_EQ(connected, kClients);
    for (const int fd : fds) ::close(fd);
}

TEST(HttpServer, StopLetsCallsInFlightFinish) {
    HeldHandler held;
    HttpServer server(local_options(), held.handler());
    server.start();
    const unsigned short port = server.port();
    auto call = std::async(std::launch::async, [&] { return post(port, "/Bin", "slow"); });
    held.wait_until_entered();
    auto stopping = std::async(std::launch::async, [&] { server.stop(); });
    EXPECT_EQ(stopping.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    held.release();
    stopping.get();
    EXPECT_EQ(call.get().body, "POST /Bin slow");
    EXPECT_THROW(post(port, "/Bin", "refused"), Error);  // no longer listening
}

TEST(HttpServer, StoppedServerRefusesConnectionsAtOnce) {
    HttpServer server(local_options(), echo);
    server.start();
    const unsigned short port = server.port();
    EXPECT_EQ(post(port, "/Bin", "x").body, "POST /Bin x");
    server.stop();
    EXPECT_EQ(raw_exchange(port, "GET / HTTP/1.1\r\n\r\n", true), "connect failed");
}

TEST(HttpServer, BusyPortFailsToStart) {
    HttpServer first(local_options(), echo);
    first.start();
    HttpServerOptions options = local_options();
    options.port = first.port();
    HttpServer second(options, echo);
    try {
        second.start();
        FAIL();
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find(std::to_string(first.port())), std::string::npos);
    }
}

// With several I/O threads each has a listening socket of its own on the shared port; a port
// that another server already listens on must still fail to start rather than be shared.
TEST(HttpServer, BusyPortFailsToStartWithSeveralIoThreads) {
    for (const std::size_t first_threads : {1u, 4u}) {
        HttpServerOptions options = local_options();
        options.io_threads = first_threads;
        HttpServer first(options, echo);
        first.start();
        options.io_threads = 4;
        options.port = first.port();
        HttpServer second(options, echo);
        EXPECT_THROW(second.start(), Error) << "first server with " << first_threads << " I/O threads";
        EXPECT_EQ(post(first.port(), "/Bin", "still mine").body, "POST /Bin still mine");
    }
}

// The cap on connections holds across I/O threads, and a client queued behind it is served once a
// place frees, whichever thread's socket it reached.
TEST(HttpServer, ConnectionCapHoldsAcrossIoThreads) {
    constexpr int kQueued = 6;
    HttpServerOptions options = local_options();
    options.io_threads = 4;
    options.max_connections = 1;
    HttpServer server(options, echo);
    server.start();
    const auto connect = [&] {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        timeval bound{10, 0};  // only ends a failing test
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(server.port());
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        return fd;
    };
    const int holder = connect();
    ::send(holder, "POST /Bin HTTP/1.1\r\n", 20, MSG_NOSIGNAL);  // holds the one place
    std::vector<int> queued;
    for (int i = 0; i < kQueued; ++i) {
        queued.push_back(connect());
        const std::string request = "POST /Bin HTTP/1.1\r\nContent-Length: 1\r\n\r\n" + std::to_string(i);
        ::send(queued.back(), request.data(), request.size(), MSG_NOSIGNAL);
    }
    ::close(holder);
    for (int i = 0; i < kQueued; ++i) {
        std::string reply;
        char buf[4096];
        for (ssize_t n; (n = ::recv(queued[std::size_t(i)], buf, sizeof buf, 0)) > 0;) reply.append(buf, std::size_t(n));
        EXPECT_NE(reply.find("POST /Bin " + std::to_string(i)), std::string::npos) << "client " << i << ": " << reply;
        ::close(queued[std::size_t(i)]);
    }
}

// A stopped server gives back every descriptor it held (event loops, listening sockets), however
// many I/O threads it had: tests and stand-ins start and stop many of them in one process.
TEST(HttpServer, StoppedServersGiveBackTheirDescriptors) {
    HttpServerOptions options = local_options();
    options.io_threads = 4;
    const std::size_t before = open_descriptors();
    for (int i = 0; i < 20; ++i) {
        HttpServer server(options, echo);
        server.start();
        EXPECT_EQ(post(server.port(), "/Bin", "x").body, "POST /Bin x");
    }
    EXPECT_EQ(open_descriptors(), before);
}
}  // namespace
}  // namespace zelvantas::remoting
