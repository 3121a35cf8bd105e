#include "platform/remoting/http_admission.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "LibraryTest_proxies.hpp"
#include "http_server_fixture.hpp"
#include "platform/remoting/http_client_channel.hpp"
#include "test_service.hpp"

namespace zelvantas::remoting {
namespace {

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
    bool send(const std::string& bytes) {
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
    }

private:
    int fd_ = -1;
    bool connected_ = false;
    bool closed_ = false;
};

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

// Many large requests at once must not hold more memory than the budget: the one that would go
// beyond it is refused with 503, however its body comes, while a small call still answers and
// the budget is whole again once the held body is done.
TEST(HttpAdmission, RequestBodiesBeyondTheBudgetAreRefusedWhileSmallCallsAnswer) {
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

// Bodies count against the budget as they arrive: clients that announce more than the whole
// budget and send nothing take none of it, and a body that stops arriving gives back what it held.
TEST(HttpAdmission, AnnouncedBodiesTakeTheBudgetOnlyAsTheyArrive) {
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

// A large body held in its call leaves the share of the budget kept for small calls: a second
// large body that the whole budget would still take is refused, small calls go on.
TEST(HttpAdmission, LargeBodiesLeaveTheShareKeptForSmallCalls) {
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

// A client that connects and sends nothing, or its header slowly, holds its place only for the
// header's deadline, however long the body may take to come.
TEST(HttpAdmission, ClientsSlowToSendTheirHeaderAreDropped) {
    HttpServerOptions options = local_options();
    options.header_timeout = std::chrono::milliseconds(200);
    options.read_timeout = std::chrono::seconds(60);
    HttpServer server(options, echo);
    server.start();
    for (const char* start : {"", "P", "POST /Bin HTTP/1.1\r\nHost: x\r\n"})
        EXPECT_EQ(raw_exchange(server.port(), start, false), "") << start;
    EXPECT_EQ(post(server.port(), "/Bin", "after").body, "POST /Bin after");
}

TEST(HttpAdmission, DropsClientsThatStallAndKeepsServing) {
    HttpServerOptions options = local_options();
    options.read_timeout = std::chrono::milliseconds(200);
    HttpServer server(options, echo);
    server.start();
    // Sends half a request and never the rest: the server gives up on it.
    const std::string reply = raw_exchange(server.port(), "POST /Bin HTTP/1.1\r\nContent-Length: 10\r\n\r\nab", false);
    EXPECT_EQ(reply, "");
    EXPECT_EQ(post(server.port(), "/Bin", "after").body, "POST /Bin after");
}

// A body that has arrived slower than the minimum rate once its grace is over is dropped, however
// it is framed, long before its stall or read timeout.
TEST(HttpAdmission, BodiesSlowerThanTheMinimumRateAreDropped) {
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

// Thousands of connections from one address once filled every place of the server: each address
// now has a share, the one over it is told so at once, and other addresses go on being served.
TEST(HttpAdmission, OneAddressCannotTakeEveryPlace) {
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

// Connections from many addresses that stay silent, or send their header and trickle their body
// below the minimum rate, each within its address's share, once filled every place until their
// deadline: past the bound on connections still receiving their request the oldest is dropped,
// and a new caller is served at once.
TEST(HttpAdmission, ConnectionsStillReceivingFromManyAddressesKeepNoCallerWaiting) {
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
        options.body_rate_grace = std::chrono::seconds(60);  // below the rate, yet not given up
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
TEST(HttpAdmission, ARequestThatArrivedWholeIsNotDroppedToMakeRoom) {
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

// Each address is counted up to the most on its own; a connection given back frees its place, and
// an address given back whole starts again from none (a count that went below none would refuse
// it). 0 counts nothing and refuses nothing.
TEST(HttpAdmission, AddressesAreCountedEachUpToTheMost) {
    const auto address = boost::asio::ip::make_address("127.0.0.2");
    const auto other = boost::asio::ip::make_address("::1");
    AddressCounts counts(2);
    EXPECT_TRUE(counts.take(address));
    EXPECT_TRUE(counts.take(address));
    EXPECT_FALSE(counts.take(address));
    EXPECT_TRUE(counts.take(other));
    counts.give(address);
    EXPECT_TRUE(counts.take(address));
    EXPECT_FALSE(counts.take(address));
    for (int i = 0; i < 3; ++i) counts.give(address);  // one more than it holds
    EXPECT_TRUE(counts.take(address));
    EXPECT_TRUE(counts.take(address));
    EXPECT_FALSE(counts.take(address));

    AddressCounts uncapped(0);
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(uncapped.take(address)) << i;
}

// A connection still receiving, with `waiting` bytes not read yet; dropped, it leaves its list as
// a served connection does.
class ListedConnection final : public ReceivingConnection {
public:
    static std::shared_ptr<ListedConnection> enter(ReceivingList& list, std::size_t waiting = 0,
                                                   ReceivingStage stage = ReceivingStage::header) {
        auto connection = std::make_shared<ListedConnection>(list, waiting, stage);
        connection->place_ = list.enter(connection);
        return connection;
    }
    ListedConnection(ReceivingList& list, std::size_t waiting, ReceivingStage stage)
        : list_(list), waiting_(waiting), stage_(stage) {}
    std::size_t bytes_waiting() override {
        ++asked_;
        return waiting_;
    }
    ReceivingStage stage(std::chrono::steady_clock::time_point) override { return stage_; }
    void abort() override {
        list_.leave(*place_);
        place_.reset();
    }
    bool dropped() const { return !place_; }
    // How often its socket was asked for its waiting bytes.
    std::size_t asked() const { return asked_; }

private:
    ReceivingList& list_;
    std::size_t waiting_;
    std::size_t asked_ = 0;
    ReceivingStage stage_;
    std::optional<ReceivingList::Place> place_;
};

// Past the bound, connections still in their header go first, then bodies below the minimum rate,
// then connections accepted a moment ago, the oldest first in each; a body arriving at the rate is
// never chosen, however many silent connections come after it.
TEST(HttpAdmission, PastTheBoundHeadersGoFirstThenSlowBodiesNeverABodyAtItsRate) {
    ReceivingBound bound{1000};
    ReceivingList list(bound, 1);
    const auto upload = ListedConnection::enter(list, 0, ReceivingStage::body_at_rate);
    const auto fresh = ListedConnection::enter(list, 0, ReceivingStage::new_header);
    const auto slow = ListedConnection::enter(list, 0, ReceivingStage::slow_body);
    std::vector<std::shared_ptr<ListedConnection>> silent;
    for (int i = 0; i < 1100; ++i) {
        silent.push_back(ListedConnection::enter(list));
        list.drop_oldest();
        ASSERT_FALSE(upload->dropped()) << i;
        ASSERT_FALSE(slow->dropped()) << i;
        ASSERT_FALSE(fresh->dropped()) << i;
    }
    EXPECT_EQ(bound.count.load(), 1000u);
    for (int i = 0; i < 103; ++i) EXPECT_TRUE(silent[std::size_t(i)]->dropped()) << i;  // the oldest ones
    EXPECT_FALSE(silent[103]->dropped());
    for (std::size_t i = 103; i < silent.size(); ++i) silent[i]->abort();
    std::vector<std::shared_ptr<ListedConnection>> uploads;
    for (int i = 0; i < 998; ++i) uploads.push_back(ListedConnection::enter(list, 0, ReceivingStage::body_at_rate));
    EXPECT_EQ(bound.count.load(), 1001u);
    list.drop_oldest();
    EXPECT_TRUE(slow->dropped());
    EXPECT_FALSE(fresh->dropped());
    uploads.push_back(ListedConnection::enter(list, 0, ReceivingStage::body_at_rate));
    list.drop_oldest();
    EXPECT_TRUE(fresh->dropped());
    EXPECT_FALSE(upload->dropped());
    uploads.push_back(ListedConnection::enter(list, 0, ReceivingStage::body_at_rate));
    list.drop_oldest();
    EXPECT_FALSE(upload->dropped()) << "nothing below the rate is left to drop";
    list.drop_all();
}

// A burst of new connections past the bound: each one accepted drops the oldest, and the sockets
// asked for their waiting bytes on the way are only those that could be dropped before it (one per
// stage at most here), not every connection of the list at every accept.
TEST(HttpAdmission, MakingRoomInABurstAsksFewSockets) {
    ReceivingBound bound{200};
    ReceivingList list(bound, 1);
    std::vector<std::shared_ptr<ListedConnection>> at_rate, fresh;
    for (int i = 0; i < 100; ++i) at_rate.push_back(ListedConnection::enter(list, 0, ReceivingStage::body_at_rate));
    const auto with_bytes = ListedConnection::enter(list, 64, ReceivingStage::header);
    constexpr std::size_t kBurst = 600;
    for (std::size_t i = 0; i < kBurst; ++i) {
        fresh.push_back(ListedConnection::enter(list, 0, ReceivingStage::new_header));
        list.drop_oldest();
    }
    EXPECT_EQ(bound.count.load(), 200u);
    for (std::size_t i = 0; i < kBurst - 99; ++i) ASSERT_TRUE(fresh[i]->dropped()) << i;
    for (const auto& upload : at_rate) ASSERT_FALSE(upload->dropped());
    EXPECT_FALSE(with_bytes->dropped());
    std::size_t asked = 0;
    for (const auto& group : {at_rate, fresh, std::vector{with_bytes}})
        for (const auto& connection : group) asked += connection->asked();
    EXPECT_LE(asked, 2 * kBurst) << "sockets asked for their waiting bytes in the burst";
    list.drop_all();
}

// Where a connection still receiving stands: in its header, new or old; a body at the minimum rate
// over a tenth of a second at least, and one whose first bytes are still awaited right after its
// header never taken for a slow one.
TEST(HttpAdmission, AConnectionsStageFollowsItsHeaderAndItsBodysRate) {
    using std::chrono::milliseconds;
    using Stage = ReceivingStage;
    HttpServerOptions options;
    options.min_body_rate = 1000;
    const auto accepted = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    const auto header_end = accepted + milliseconds(200);
    const struct {
        const char* name;
        bool header_ended;
        int now_ms;  // since the connection was accepted
        std::size_t arrived;
        Stage stage;
    } cases[] = {
        {"header arriving, new", false, 999, 0, Stage::new_header},
        {"header arriving, old", false, 1000, 0, Stage::header},
        {"body awaited right after its header", true, 250, 0, Stage::body_at_rate},
        {"body awaited nearly a second", true, 1199, 0, Stage::body_at_rate},
        {"body awaited a second", true, 1200, 0, Stage::slow_body},
        {"a tenth of a second's bytes at once", true, 200, 100, Stage::body_at_rate},
        {"a few bytes at once", true, 200, 6, Stage::slow_body},
        {"a few bytes after 50 ms", true, 250, 99, Stage::slow_body},
        {"keeping up for a second", true, 1200, 1000, Stage::body_at_rate},
        {"one byte short after a second", true, 1200, 999, Stage::slow_body},
        {"16 KiB/s for 10 s", true, 10'200, 16'384 * 10, Stage::body_at_rate},
        {"trickling for 10 s", true, 10'200, 5, Stage::slow_body},
    };
    for (const auto& c : cases)
        EXPECT_EQ(receiving_stage(options, accepted, c.header_ended ? header_end : std::chrono::steady_clock::time_point{},
                                  accepted + milliseconds(c.now_ms), c.arrived),
                  c.stage)
            << c.name;
    options.min_body_rate = 0;
    EXPECT_EQ(receiving_stage(options, accepted, header_end, accepted + std::chrono::hours(1), 0), Stage::body_at_rate)
        << "no minimum";
}

// An upload at 16 KiB/s while 1,100 silent connections from several addresses come after it, past
// the bound on connections still receiving: the silent ones are dropped, the upload is answered.
TEST(HttpAdmission, AnUploadAtItsRateOutlivesAFloodOfSilentConnections) {
    constexpr std::size_t kBody = 48 * 1024;
    constexpr std::size_t kPiece = 1024;
    HttpServerOptions options = local_options();
    options.header_timeout = std::chrono::seconds(60);
    options.max_receiving = 1024;
    HttpServer server(options, echo);
    server.start();
    const std::string body(kBody, 'u');
    OpenConnection upload(server.port(), "POST /Bin HTTP/1.1\r\nContent-Length: " + std::to_string(kBody) + "\r\n\r\n");
    ASSERT_TRUE(upload.connected());
    std::atomic<bool> flooding{true};
    std::vector<std::unique_ptr<OpenConnection>> silent;
    std::thread flood([&] {
        for (int i = 0; i < 1100; ++i)
            silent.push_back(std::make_unique<OpenConnection>(
                server.port(), "", ("127.0.0." + std::to_string(2 + i % 6)).c_str()));
        flooding = false;
    });
    // 16 KiB a second: a piece every 62.5 ms, the flood coming meanwhile.
    const auto began = std::chrono::steady_clock::now();
    for (std::size_t sent = 0; sent < kBody; sent += kPiece) {
        std::this_thread::sleep_until(began + std::chrono::microseconds(sent * 1'000'000 / (16 * 1024)));
        upload.send(body.substr(sent, kPiece));
    }
    flood.join();
    EXPECT_NE(upload.rest().find("POST /Bin " + body), std::string::npos);
    std::size_t dropped = 0;
    for (std::size_t i = 0; i < 50; ++i) dropped += silent[i]->rest().empty() && silent[i]->closed();
    EXPECT_EQ(dropped, 50u) << "the oldest silent connections made room";
}

// Only past the bound is one dropped: the oldest of those with nothing waiting to be read, and
// only by a shard that holds more than its share of the bound.
TEST(HttpAdmission, PastTheBoundTheOldestIdleConnectionOfAShardOverItsShareIsDropped) {
    ReceivingBound bound{4};
    ReceivingList crowded(bound, 2);  // a share of 2 each
    ReceivingList quiet(bound, 2);
    const auto with_bytes = ListedConnection::enter(crowded, 100);
    const auto oldest_idle = ListedConnection::enter(crowded);
    const auto newer_idle = ListedConnection::enter(crowded);
    const auto quiet_one = ListedConnection::enter(quiet);
    crowded.drop_oldest();
    quiet.drop_oldest();
    EXPECT_FALSE(oldest_idle->dropped()) << "at the bound";

    const auto newest = ListedConnection::enter(crowded);
    EXPECT_EQ(bound.count.load(), 5u);
    quiet.drop_oldest();
    EXPECT_FALSE(quiet_one->dropped()) << "within its share";
    crowded.drop_oldest();
    EXPECT_TRUE(oldest_idle->dropped());
    EXPECT_FALSE(with_bytes->dropped());
    EXPECT_FALSE(newer_idle->dropped());
    EXPECT_EQ(bound.count.load(), 4u);
    crowded.drop_oldest();
    EXPECT_FALSE(newer_idle->dropped()) << "back at the bound";

    crowded.drop_all();
    quiet.drop_all();
    for (const auto& connection : {with_bytes, newer_idle, newest, quiet_one}) EXPECT_TRUE(connection->dropped());
    EXPECT_EQ(bound.count.load(), 0u);
}

// When a body still arriving is given up: the earliest of the stall timeout from now, the point
// where what has arrived falls below the minimum rate (not before the grace), and the read
// timeout from the end of the header.
TEST(HttpAdmission, ABodyIsGivenUpAtTheEarliestOfItsDeadlines) {
    using std::chrono::seconds;
    const auto header_end = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    const struct {
        const char* name;
        std::size_t min_body_rate;
        seconds now;  // since the end of the header
        std::size_t arrived;
        seconds deadline;  // since the end of the header
    } cases[] = {
        {"nothing yet: the stall", 1000, seconds(0), 0, seconds(4)},
        {"nothing after a while: the grace", 1000, seconds(3), 0, seconds(5)},
        {"ahead of the rate: the stall", 1000, seconds(3), 20'000, seconds(7)},
        {"falling below the rate", 1000, seconds(20), 15'000, seconds(15)},
        {"ahead of the rate near the end: the read timeout", 1000, seconds(28), 100'000, seconds(30)},
        {"no minimum rate: no grace", 0, seconds(3), 0, seconds(7)},
        {"no minimum rate: the read timeout", 0, seconds(28), 0, seconds(30)},
    };
    for (const auto& c : cases) {
        HttpServerOptions options;
        options.read_timeout = seconds(30);
        options.body_stall_timeout = seconds(4);
        options.body_rate_grace = seconds(5);
        options.min_body_rate = c.min_body_rate;
        EXPECT_EQ(body_deadline(options, header_end, header_end + c.now, c.arrived), header_end + c.deadline) << c.name;
    }
}

}  // namespace
}  // namespace zelvantas::remoting
