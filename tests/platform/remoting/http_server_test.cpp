#include "platform/remoting/http_server.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>
#include <utility>

#include "LibraryTest_proxies.hpp"
#include "platform/remoting/http_client.hpp"
#include "platform/remoting/http_client_channel.hpp"
#include "platform/system/error.hpp"
#include "support/eventually.hpp"
#include "test_service.hpp"

namespace zelvantas::remoting {
namespace {

// Echoes what the handler saw: "<method> <target> <body>".
HttpResponse echo(const HttpRequest& request) {
    return {200, "text/plain", request.method + " " + request.target + " " + request.body};
}

HttpServerOptions local_options() {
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

HttpResponse post(unsigned short port, const std::string& target, const std::string& body,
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
std::string raw_exchange(unsigned short port, const std::string& bytes, bool half_close,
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

TEST(HttpServer, ServesRequestsOnePerConnection) {
    HttpServer server(local_options(), echo);
    server.start();
    struct Case { std::string method; std::string target; std::string body; std::string expected; };
    const Case cases[] = {
        {"POST", "/Bin", "hello", "POST /Bin hello"},
        {"GET", "/Bin?x=1", "", "GET /Bin?x=1 "},
        {"PUT", "/Bin", "x", "PUT /Bin x"},
        {"HEAD", "/Bin", "", ""},  // a reply to HEAD has no body
    };
    for (const auto& c : cases) {
        const HttpResponse response = post(server.port(), c.target, c.body, c.method);
        EXPECT_EQ(response.status, 200u);
        EXPECT_EQ(response.body, c.expected) << c.method;
    }
    // The server closes the connection after one reply even when the client asks to keep it.
    const std::string reply = raw_exchange(
        server.port(), "POST /Bin HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\nabPOST /Bin HTTP/1.1\r\n\r\n", false);
    EXPECT_NE(reply.find("Connection: close"), std::string::npos);
    EXPECT_NE(reply.find("POST /Bin ab"), std::string::npos);
    EXPECT_EQ(reply.find("HTTP/1.1", 1), std::string::npos);
}

TEST(HttpServer, PostWithoutLengthIsReadUntilTheClientCloses) {
    HttpServer server(local_options(), echo);
    server.start();
    const std::string reply = raw_exchange(server.port(), "POST /Bin HTTP/1.1\r\nHost: x\r\n\r\nraw body", true);
    EXPECT_NE(reply.find("POST /Bin raw body"), std::string::npos) << reply;
}

TEST(HttpServer, RefusesOversizedBodies) {
    HttpServerOptions options = local_options();
    options.max_body = 1000;
    std::atomic<int> calls{0};
    HttpServer server(options, [&](const HttpRequest& r) { ++calls; return echo(r); });
    server.start();
    EXPECT_EQ(post(server.port(), "/Bin", std::string(1001, 'x')).status, 413u);
    const std::string reply = raw_exchange(
        server.port(), "POST /Bin HTTP/1.1\r\nHost: x\r\n\r\n" + std::string(5000, 'x'), true);
    EXPECT_NE(reply.find(" 413 "), std::string::npos);
    EXPECT_EQ(post(server.port(), "/Bin", std::string(1000, 'x')).status, 200u);
    EXPECT_EQ(calls.load(), 1);
}

TEST(HttpServer, ClientsThatSendTheWholeOversizedBodyFirstStillGetTheRefusal) {
    // Far more than the socket buffers hold: the server must go on reading (and discarding) after
    // its reply, or the client's sending fails and the reply is lost with the connection.
    const std::string body(16u << 20, 'x');
    HttpServerOptions options = local_options();
    options.max_body = 1000;
    HttpServer server(options, echo);
    server.start();
    EXPECT_EQ(post(server.port(), "/Bin", body).status, 413u);  // announced with Content-Length
    const std::string reply = raw_exchange(server.port(), "POST /Bin HTTP/1.1\r\nHost: x\r\n\r\n" + body, true);
    EXPECT_NE(reply.find(" 413 "), std::string::npos) << reply.substr(0, 100);
}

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

// Many large requests at once must not hold more memory than the budget: the one that would go
// beyond it is refused with 503, however its body comes, while a small call still answers and
// the budget is whole again once the held body is done.
TEST(HttpServer, RequestBodiesBeyondTheBudgetAreRefusedWhileSmallCallsAnswer) {
    constexpr std::size_t kLarge = 200 * 1024;
    LibraryTest::register_types();
    testing::Recorder service;
    std::promise<void> entered;
    std::promise<void> release;
    std::atomic<bool> first_large{true};
    HttpServerOptions options = local_options();
    options.body_budget = 256 * 1024;
    HttpServer server(options, [&](const HttpRequest& request) {
        if (request.body.size() < kLarge) {
            const testing::Answer answer = testing::answer(service, request.body);
            return HttpResponse{answer.failed ? 500u : 200u, "application/binary", answer.message};
        }
        if (first_large.exchange(false)) {  // the first large body stays held until released
            entered.set_value();
            release.get_future().wait();
        }
        return HttpResponse{200, "text/plain", std::to_string(request.body.size())};
    });
    server.start();
    const std::string large(kLarge, 'x');
    auto held = std::async(std::launch::async, [&] { return post(server.port(), "/Bin", large); });
    entered.get_future().wait();

    std::string chunked = "POST /Bin HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (int i = 0; i < 4; ++i) chunked += "c800\r\n" + std::string(0xc800, 'x') + "\r\n";  // 50 KiB each
    chunked += "0\r\n\r\n";
    const struct {
        const char* name;
        std::string request;
    } cases[] = {
        {"Content-Length", "POST /Bin HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(kLarge) +
                               "\r\n\r\n" + large},
        {"chunked", chunked},
        {"read until the client closes", "POST /Bin HTTP/1.1\r\nHost: x\r\n\r\n" + large},
    };
    for (const auto& c : cases) {
        const std::string reply = raw_exchange(server.port(), c.request, true);
        EXPECT_NE(reply.find(" 503 "), std::string::npos) << c.name << ": " << reply.substr(0, 100);
    }

    ClientMessage message;
    HttpClientChannel channel({"127.0.0.1", server.port(), "/Bin", std::chrono::seconds(10)});
    LibraryTest::TTestService_Proxy proxy(message, channel);
    EXPECT_EQ(proxy.Ping(), "pong");

    release.set_value();
    EXPECT_EQ(held.get().body, std::to_string(kLarge));
    // Every refused body gave its part back: a large one fits again, in each form.
    for (const auto& c : cases) {
        const std::string reply = raw_exchange(server.port(), c.request, true);
        EXPECT_NE(reply.find(" 200 "), std::string::npos) << c.name << ": " << reply.substr(0, 100);
    }
}

// A connection that stays open after sending `bytes` (from `source`); closed when it ends.
class OpenConnection {
public:
    OpenConnection(unsigned short port, const std::string& bytes, const char* source = "127.0.0.1") {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        timeval bound{10, 0};  // only ends a failing test
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        ::inet_pton(AF_INET, source, &from.sin_addr);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0 &&
                     ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                     ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
    }
    ~OpenConnection() { ::close(fd_); }
    OpenConnection(const OpenConnection&) = delete;
    OpenConnection& operator=(const OpenConnection&) = delete;
    bool connected() const { return connected_; }
    // What the server sends until it closes the connection (or the test's bound is over).
    std::string rest() {
        std::string reply;
        char buf[4096];
        ssize_t n;
        while ((n = ::recv(fd_, buf, sizeof buf, 0)) > 0) reply.append(buf, std::size_t(n));
        closed_ = n == 0;
        return reply;
    }
    // Whether rest() ended because the server closed the connection.
    bool closed() const { return closed_; }

private:
    int fd_ = -1;
    bool connected_ = false;
    bool closed_ = false;
};

// Bodies count against the budget as they arrive: clients that announce more than the whole
// budget and send nothing take none of it, and a body that stops arriving gives back what it held.
TEST(HttpServer, AnnouncedBodiesTakeTheBudgetOnlyAsTheyArrive) {
    constexpr std::size_t kLarge = 150 * 1024;
    HttpServerOptions options = local_options();
    options.body_budget = 256 * 1024;
    options.body_stall_timeout = std::chrono::milliseconds(300);
    HttpServer server(options, [](const HttpRequest& request) {
        return HttpResponse{200, "text/plain", std::to_string(request.body.size())};
    });
    server.start();
    const std::string announce = "POST /Bin HTTP/1.1\r\nHost: x\r\nContent-Length: 200000\r\n\r\n";
    std::vector<std::unique_ptr<OpenConnection>> silent;
    for (int i = 0; i < 8; ++i) {
        silent.push_back(std::make_unique<OpenConnection>(server.port(), announce));
        ASSERT_TRUE(silent.back()->connected());
    }
    const std::string large(kLarge, 'x');
    EXPECT_EQ(post(server.port(), "/Bin", large).body, std::to_string(kLarge));

    // A body that stops half way holds its half only until it stalls.
    OpenConnection stalled(server.port(), "POST /Bin HTTP/1.1\r\nHost: x\r\nContent-Length: 200000\r\n\r\n" + large);
    ASSERT_TRUE(stalled.connected());
    EXPECT_EQ(stalled.rest(), "");
    EXPECT_TRUE(stalled.closed());
    EXPECT_EQ(post(server.port(), "/Bin", large).body, std::to_string(kLarge));
}

TEST(HttpServer, DropsClientsThatStallAndKeepsServing) {
    HttpServerOptions options = local_options();
    options.read_timeout = std::chrono::milliseconds(200);
    HttpServer server(options, echo);
    server.start();
    // Sends half a request and never the rest: the server gives up on it.
    const std::string reply = raw_exchange(server.port(), "POST /Bin HTTP/1.1\r\nContent-Length: 10\r\n\r\nab", false);
    EXPECT_EQ(reply, "");
    EXPECT_EQ(post(server.port(), "/Bin", "after").body, "POST /Bin after");
}

// A client that connects and sends nothing, or its header slowly, holds its place only for the
// header's deadline, however long the body may take to come.
TEST(HttpServer, ClientsSlowToSendTheirHeaderAreDropped) {
    HttpServerOptions options = local_options();
    options.header_timeout = std::chrono::milliseconds(200);
    options.read_timeout = std::chrono::seconds(60);
    HttpServer server(options, echo);
    server.start();
    for (const char* start : {"", "P", "POST /Bin HTTP/1.1\r\nHost: x\r\n"})
        EXPECT_EQ(raw_exchange(server.port(), start, false), "") << start;
    EXPECT_EQ(post(server.port(), "/Bin", "after").body, "POST /Bin after");
}

// A gate in the handler: requests with the body "hold" wait in it until released.
class Gate {
public:
    HttpHandler handler() {
        return [this](const HttpRequest& r) {
            if (r.body != "hold") return echo(r);
            std::unique_lock lock(mutex_);
            ++entered_;
            changed_.notify_all();
            changed_.wait(lock, [this] { return released_; });
            return echo(r);
        };
    }
    void wait_until_entered(int count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return entered_ >= count; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int entered_ = 0;
    bool released_ = false;
};

// A large body held in its call leaves the share of the budget kept for small calls: a second
// large body that the whole budget would still take is refused, small calls go on.
TEST(HttpServer, LargeBodiesLeaveTheShareKeptForSmallCalls) {
    constexpr std::size_t kHeld = 180 * 1024;
    HttpServerOptions options = local_options();
    options.body_budget = 256 * 1024;
    Gate gate;
    HttpServer server(options, [&](const HttpRequest& request) {
        if (request.body.size() == kHeld) return gate.handler()(HttpRequest{"POST", "/Bin", "hold"});
        return HttpResponse{200, "text/plain", std::to_string(request.body.size())};
    });
    server.start();
    auto held = std::async(std::launch::async, [&] { return post(server.port(), "/Bin", std::string(kHeld, 'h')); });
    gate.wait_until_entered(1);
    const std::string large = "POST /Bin HTTP/1.1\r\nHost: x\r\nContent-Length: 71680\r\n\r\n" + std::string(70 * 1024, 'l');
    const std::string refused = raw_exchange(server.port(), large, true);
    EXPECT_NE(refused.find(" 503 "), std::string::npos) << refused.substr(0, 100);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(post(server.port(), "/Bin", std::string(60 * 1024, 's')).body, "61440");
    gate.release();
    EXPECT_EQ(held.get().status, 200u);
}

// Thousands of connections from one address once filled every place of the server: each address
// now has a share, the one over it is told so at once, and other addresses go on being served.
TEST(HttpServer, OneAddressCannotTakeEveryPlace) {
    const char* const kHeld = "POST /Bin HTTP/1.1\r\nContent-Length: 4\r\n\r\nhold";
    const char* const kCall = "POST /Bin HTTP/1.1\r\nContent-Length: 4\r\n\r\ncall";
    HttpServerOptions options = local_options();
    options.max_connections = 4;
    options.max_connections_per_address = 2;
    Gate gate;
    HttpServer server(options, gate.handler());
    server.start();
    // Calls one after the other never find their address's places taken by the ones before.
    for (int i = 0; i < 5; ++i)
        EXPECT_NE(raw_exchange(server.port(), kCall, false, "127.0.0.2").find("POST /Bin call"), std::string::npos);

    std::vector<std::future<std::string>> held;
    for (int i = 0; i < 2; ++i)
        held.push_back(std::async(std::launch::async, [&] { return raw_exchange(server.port(), kHeld, false, "127.0.0.2"); }));
    gate.wait_until_entered(2);
    const std::string refused = raw_exchange(server.port(), kCall, false, "127.0.0.2");
    EXPECT_NE(refused.find(" 503 "), std::string::npos) << refused;
    EXPECT_NE(refused.find("Server busy: too many connections from this address"), std::string::npos) << refused;
    EXPECT_NE(raw_exchange(server.port(), kCall, false, "127.0.0.1").find("POST /Bin call"), std::string::npos);

    gate.release();
    for (auto& call : held) EXPECT_NE(call.get().find("POST /Bin hold"), std::string::npos);
    EXPECT_NE(raw_exchange(server.port(), kCall, false, "127.0.0.2").find("POST /Bin call"), std::string::npos);
}

// Connections from many addresses that stay silent, or send their header and trickle their body,
// each within its address's share, once filled every place until their deadline: past the bound
// on connections still receiving their request the oldest is dropped, and a new caller is served
// at once.
TEST(HttpServer, ConnectionsStillReceivingFromManyAddressesKeepNoCallerWaiting) {
    const struct {
        const char* name;
        std::string sent;
    } cases[] = {
        {"nothing sent", ""},
        {"header sent, body trickling", "POST /Bin HTTP/1.1\r\nContent-Length: 100\r\n\r\nab"},
        {"chunked body trickling", "POST /Bin HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n64\r\nab"},
    };
    for (const auto& c : cases) {
        HttpServerOptions options = local_options();
        options.max_connections = 8;
        options.max_connections_per_address = 2;
        options.max_receiving = 4;
        options.header_timeout = std::chrono::seconds(60);
        options.read_timeout = std::chrono::seconds(60);
        options.body_stall_timeout = std::chrono::seconds(60);
        options.min_body_rate = 0;
        HttpServer server(options, echo);
        server.start();
        const auto served = [&] {
            return raw_exchange(server.port(), "POST /Bin HTTP/1.1\r\nContent-Length: 4\r\n\r\ncall", false)
                       .find("POST /Bin call") != std::string::npos;
        };
        // As many held connections as the server has places, each followed by a call: the server's one
        // I/O thread answers the call only after it has read what the held one sent before it, so
        // the held ones are past their header (when they send one) as the next ones come.
        std::vector<std::unique_ptr<OpenConnection>> held;
        for (const char* source : {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"})
            for (int i = 0; i < 2; ++i) {
                held.push_back(std::make_unique<OpenConnection>(server.port(), c.sent, source));
                EXPECT_TRUE(served()) << c.name << ", after " << held.size() << " held";
            }
        // The first ones were dropped to make room.
        EXPECT_EQ(held.front()->rest(), "") << c.name;
        EXPECT_TRUE(held.front()->closed()) << c.name;
    }
}

// The shard's one I/O thread is held up while a call arrives whole and two silent connections
// come after it, one more than the bound on connections still receiving allows. The call is not
// the one dropped to make room: its request is taken as soon as the thread goes on.
TEST(HttpServer, ARequestThatArrivedWholeIsNotDroppedToMakeRoom) {
    HttpServerOptions options = local_options();
    options.max_receiving = 2;
    std::promise<void> entered, release;
    const std::shared_future<void> released = release.get_future().share();
    // Asked on the I/O thread whether a request is answered there: the first one holds it.
    HttpServer server(options, echo, [&, first = true](const HttpRequest&) mutable {
        if (std::exchange(first, false)) {
            entered.set_value();
            released.wait();
        }
        return false;
    });
    server.start();
    auto holding = std::async(std::launch::async, [&] {
        return raw_exchange(server.port(), "POST /Bin HTTP/1.1\r\nContent-Length: 4\r\n\r\nhold", false);
    });
    entered.get_future().wait();
    OpenConnection call(server.port(), "POST /Bin HTTP/1.1\r\nContent-Length: 4\r\n\r\ncall");
    const OpenConnection silent(server.port(), "", "127.0.0.2");
    const OpenConnection other_silent(server.port(), "", "127.0.0.3");
    release.set_value();
    EXPECT_NE(holding.get().find("POST /Bin hold"), std::string::npos);
    EXPECT_NE(call.rest().find("POST /Bin call"), std::string::npos);
}

// A body that has arrived slower than the minimum rate once its grace is over is dropped, however
// it is framed, long before its stall or read timeout.
TEST(HttpServer, BodiesSlowerThanTheMinimumRateAreDropped) {
    HttpServerOptions options = local_options();
    options.min_body_rate = 1000;
    options.body_rate_grace = std::chrono::milliseconds(200);
    options.read_timeout = std::chrono::seconds(60);
    options.body_stall_timeout = std::chrono::seconds(60);
    HttpServer server(options, echo);
    server.start();
    for (const char* start : {"POST /Bin HTTP/1.1\r\nContent-Length: 100000\r\n\r\n" "abc",
                              "POST /Bin HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n100\r\nabc",
                              "POST /Bin HTTP/1.1\r\n\r\nabc"}) {
        OpenConnection slow(server.port(), start);
        ASSERT_TRUE(slow.connected());
        EXPECT_EQ(slow.rest(), "") << start;
        EXPECT_TRUE(slow.closed()) << start;  // within the test's bound of 10 s
    }
    EXPECT_EQ(post(server.port(), "/Bin", "after").body, "POST /Bin after");
}

TEST(HttpServer, MalformedRequestsGetBadRequest) {
    HttpServer server(local_options(), echo);
    server.start();
    EXPECT_NE(raw_exchange(server.port(), "NOT HTTP AT ALL\r\n\r\n", true).find(" 400 "), std::string::npos);
}

// How a body is framed: plain chunked is read, with extensions and trailers; the framing lines
// are bounded, so one that never ends is refused after a few KiB instead of being held; a length
// beside a transfer coding, or codings the server does not take, are refused before any body is
// read. Every refusal closes the connection without reaching the handler.
TEST(HttpServer, ChunkedBodiesAreReadWithBoundedFramingAndOtherCodingsRefused) {
    HttpServerOptions options = local_options();
    options.max_body = 1000;
    options.read_timeout = std::chrono::seconds(60);
    options.body_stall_timeout = std::chrono::seconds(60);
    std::atomic<int> calls{0};
    HttpServer server(options, [&](const HttpRequest& r) { ++calls; return echo(r); });
    server.start();
    const std::string head = "POST /Bin HTTP/1.1\r\nHost: x\r\n";
    const std::string chunked = head + "Transfer-Encoding: chunked\r\n\r\n";
    const std::string endless(1 << 20, '0');
    const std::string bad_request = "HTTP/1.1 400 Bad Request\r\n";
    const struct {
        const char* name;
        std::string request;
        std::string status_line;
        std::string body;
    } cases[] = {
        {"chunks, extension and trailer", chunked + "3;x=1\r\nabc\r\n2\r\nde\r\n0\r\nX-Sum: 5\r\n\r\n",
         "HTTP/1.1 200 OK\r\n", "POST /Bin abcde"},
        {"endless chunk size", chunked + endless, bad_request, "Bad request"},
        {"endless extension", chunked + "5;" + endless, bad_request, "Bad request"},
        {"endless trailer line", chunked + "0\r\nX: " + endless, bad_request, "Bad request"},
        {"bad chunk size", chunked + "zz\r\nab\r\n0\r\n\r\n", bad_request, "Bad request"},
        {"chunks over the limit", chunked + "3e9\r\n", "HTTP/1.1 413 Payload Too Large\r\n", "Request body too large"},
        {"length, then chunked", head + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
         bad_request, "Bad request"},
        {"chunked, then length", head + "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n0\r\n\r\n",
         bad_request, "Bad request"},
        {"length and gzip", head + "Content-Length: 5\r\nTransfer-Encoding: gzip\r\n\r\nabcde", bad_request,
         "Bad request"},
        {"gzip alone", head + "Transfer-Encoding: gzip\r\n\r\nabcde", bad_request, "Bad request"},
        {"gzip, chunked", head + "Transfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n",
         "HTTP/1.1 501 Not Implemented\r\n", "Transfer coding not implemented"},
    };
    int expected_calls = 0;
    for (const auto& c : cases) {
        const std::string reply = raw_exchange(server.port(), c.request, true);
        EXPECT_TRUE(reply.starts_with(c.status_line)) << c.name << ": " << reply.substr(0, 100);
        EXPECT_TRUE(reply.ends_with("\r\n\r\n" + c.body)) << c.name << ": " << reply.substr(0, 200);
        EXPECT_NE(reply.find("Connection: close\r\n"), std::string::npos) << c.name;
        if (c.status_line.find(" 200 ") != std::string::npos) ++expected_calls;
    }
    EXPECT_EQ(calls.load(), expected_calls);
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

TEST(HttpServer, HandlerCanDropTheConnectionWithoutAReply) {
    HttpServer server(local_options(), [](const HttpRequest&) {
        HttpResponse response;
        response.drop = true;
        return response;
    });
    server.start();
    EXPECT_EQ(raw_exchange(server.port(), "POST /Bin HTTP/1.1\r\nContent-Length: 1\r\n\r\nx", false), "");
    EXPECT_THROW(post(server.port(), "/Bin", "x"), Error);
}

TEST(HttpServer, ExtraHeaderLinesFollowTheServersOwnInOrder) {
    HttpServer server(local_options(), [](const HttpRequest&) {
        HttpResponse response{200, "text/plain", "x"};
        response.headers = {{"response_message", "APROBADA"},
                            {"Authorization_Number", "A1 2"},
                            {"Bad", "split\r\nInjected: 1"},
                            {"Bad:Name", "v"},
                            {"", "v"},
                            {"empty", ""}};
        return response;
    });
    server.start();
    const std::string reply = raw_exchange(server.port(), "POST /Bin HTTP/1.1\r\nContent-Length: 1\r\n\r\nx", false);
    EXPECT_NE(reply.find("Content-Type: text/plain\r\nresponse_message: APROBADA\r\nAuthorization_Number: A1 2\r\n"
                         "empty: \r\nContent-Length: 1\r\n\r\nx"),
              std::string::npos)
        << reply;
    EXPECT_EQ(reply.find("Injected"), std::string::npos);
    EXPECT_EQ(reply.find("Bad"), std::string::npos);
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

// The probe and the definition are answered on the I/O thread: they get their answer while every
// worker waits on a slow call.
TEST(HttpServer, QuickRequestsAreAnsweredWhileEveryWorkerIsBusy) {
    HeldHandler held;
    HttpServerOptions options = local_options();
    options.worker_threads = 1;
    const HttpHandler slow = held.handler();
    HttpServer server(
        options, [&](const HttpRequest& r) { return r.body == "quick" ? echo(r) : slow(r); },
        [](const HttpRequest& r) { return r.body == "quick"; });
    server.start();
    auto call = std::async(std::launch::async, [&] { return post(server.port(), "/Bin", "slow"); });
    held.wait_until_entered();
    EXPECT_EQ(post(server.port(), "/Bin", "quick").body, "POST /Bin quick");
    held.release();
    EXPECT_EQ(call.get().body, "POST /Bin slow");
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

std::size_t open_descriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

// A client that leaves before its call ends keeps the server's side of the connection open only
// until the call ends: the reply finds the peer gone and the socket is closed.
TEST(HttpServer, AConnectionWhoseClientLeftDuringItsCallClosesWhenTheCallEnds) {
    HeldHandler held;
    HttpServer server(local_options(), held.handler());
    server.start();
    const std::size_t before = open_descriptors();
    // The client sends its request and leaves without waiting for the reply.
    raw_exchange(server.port(), "POST /Bin HTTP/1.1\r\nContent-Length: 4\r\n\r\nslow", false, "127.0.0.1", true);
    held.wait_until_entered();
    held.release();
    EXPECT_TRUE(testing::eventually([&] { return open_descriptors() == before; })) << open_descriptors() << " open, "
                                                                                 << before << " before";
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

TEST(HttpClient, ReachesTheServerByAddressOrByName) {
    HttpServer server(local_options(), echo);
    server.start();
    for (const char* host : {"127.0.0.1", "localhost"}) {
        HttpClientRequest request;
        request.host = host;
        request.port = server.port();
        request.target = "/Bin";
        request.body = "hello";
        EXPECT_EQ(http_request(request).body, "POST /Bin hello") << host;
    }
}

TEST(HttpClient, ReportsRefusedConnectionsAndTimeouts) {
    HttpServer server(local_options(), [](const HttpRequest& r) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        return echo(r);
    });
    server.start();
    HttpClientRequest request;
    request.host = "127.0.0.1";
    request.port = server.port();
    request.timeout = std::chrono::milliseconds(100);
    try {
        http_request(request);
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), "EHttpClientError");
        EXPECT_NE(std::string(e.what()).find("timed out"), std::string::npos) << e.what();
    }
    server.stop();
    EXPECT_THROW(http_request(request), Error);
}



}  // namespace
}  // namespace zelvantas::remoting

namespace zelvantas::remoting {
namespace {

TEST(HttpClient, StopCancelsTheRequestInFlight) {
    HeldHandler held;
    HttpServer server(local_options(), held.handler());
    server.start();
    std::stop_source stop;
    HttpClientRequest request;
    request.host = "127.0.0.1";
    request.port = server.port();
    request.timeout = std::chrono::seconds(60);
    request.stop = stop.get_token();
    auto call = std::async(std::launch::async, [&] {
        try {
            return http_request(request).body;
        } catch (const Error& e) {
            return std::string(e.what()) + " | " + e.detail();
        }
    });
    held.wait_until_entered();
    stop.request_stop();
    // Where the request went is for the server's log, not for the caller of the operation.
    EXPECT_EQ(call.get(), "HTTP request failed: cancelled | HTTP request to 127.0.0.1:" + std::to_string(server.port()) +
                              "/ failed: cancelled");
    held.release();
}




}  // namespace
}  // namespace zelvantas::remoting
