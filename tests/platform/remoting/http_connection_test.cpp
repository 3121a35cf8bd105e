#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "http_server_fixture.hpp"
#include "platform/system/error.hpp"
#include "support/eventually.hpp"

namespace zelvantas::remoting {
namespace {

TEST(HttpConnection, ServesRequestsOnePerConnection) {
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

TEST(HttpConnection, AHandlerThatThrowsIsAnswered500AndItsCauseTold) {
    HttpServerOptions options = local_options();
    std::vector<std::string> told;
    std::mutex mutex;
    options.handler_failed = [&](std::string_view cause) {
        const std::lock_guard lock(mutex);
        told.emplace_back(cause);
    };
    HttpServer server(options, [](const HttpRequest& r) -> HttpResponse {
        if (r.body == "error") throw std::runtime_error("the handler's cause");
        if (r.body == "other") throw 42;
        return echo(r);
    });
    server.start();
    for (const char* body : {"error", "other"}) EXPECT_EQ(post(server.port(), "/Bin", body).status, 500u) << body;
    EXPECT_EQ(post(server.port(), "/Bin", "fine").status, 200u);
    const std::lock_guard lock(mutex);
    EXPECT_EQ(told, (std::vector<std::string>{"the handler's cause", "an exception that is not a std::exception"}));
}

TEST(HttpConnection, PostWithoutLengthIsReadUntilTheClientCloses) {
    HttpServer server(local_options(), echo);
    server.start();
    const std::string reply = raw_exchange(server.port(), "POST /Bin HTTP/1.1\r\nHost: x\r\n\r\nraw body", true);
    EXPECT_NE(reply.find("POST /Bin raw body"), std::string::npos) << reply;
}

TEST(HttpConnection, RefusesOversizedBodies) {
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

TEST(HttpConnection, ClientsThatSendTheWholeOversizedBodyFirstStillGetTheRefusal) {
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

TEST(HttpConnection, MalformedRequestsGetBadRequest) {
    HttpServer server(local_options(), echo);
    server.start();
    EXPECT_NE(raw_exchange(server.port(), "NOT HTTP AT ALL\r\n\r\n", true).find(" 400 "), std::string::npos);
}

// How a body is framed: plain chunked is read, with extensions and trailers; the framing lines
// are bounded, so one that never ends is refused after a few KiB instead of being held; a length
// beside a transfer coding, or codings the server does not take, are refused before any body is
// read. Every refusal closes the connection without reaching the handler.
TEST(HttpConnection, ChunkedBodiesAreReadWithBoundedFramingAndOtherCodingsRefused) {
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

TEST(HttpConnection, HandlerCanDropTheConnectionWithoutAReply) {
    HttpServer server(local_options(), [](const HttpRequest&) {
        HttpResponse response;
        response.drop = true;
        return response;
    });
    server.start();
    EXPECT_EQ(raw_exchange(server.port(), "POST /Bin HTTP/1.1\r\nContent-Length: 1\r\n\r\nx", false), "");
    EXPECT_THROW(post(server.port(), "/Bin", "x"), Error);
}

TEST(HttpConnection, ExtraHeaderLinesFollowTheServersOwnInOrder) {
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

// The probe and the definition are answered on the I/O thread: they get their answer while every
// worker waits on a slow call.
TEST(HttpConnection, QuickRequestsAreAnsweredWhileEveryWorkerIsBusy) {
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

// A client that leaves before its call ends keeps the server's side of the connection open only
// until the call ends: the reply finds the peer gone and the socket is closed.
TEST(HttpConnection, AConnectionWhoseClientLeftDuringItsCallClosesWhenTheCallEnds) {
    HeldHandler held;
    HttpServer server(local_options(), held.handler());
    server.start();
    const std::size_t before = open_descriptors();
    // The client sends its request and leaves without waiting for the reply.
    raw_exchange(server.port(), "POST /Bin HTTP/1.1\r\nContent-Length: 4\r\n\r\nslow", false, "127.0.0.1", true);
    held.wait_until_entered();
    held.release();
    EXPECT_TRUE(testing::eventually([&] { return open_descriptors() == before; }))
        << open_descriptors() << " open, " << before << " before";
}
}  // namespace
}  // namespace zelvantas::remoting
