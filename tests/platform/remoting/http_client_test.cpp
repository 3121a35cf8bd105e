/*
 * Checks the HTTP client from its text helpers up to whole exchanges with servers started on the
 * loopback interface. The first tests take URLs and form bodies apart without any network. The
 * others send requests to a server in the same process and look at the reply or at the
 * HttpClientError, whose outcome tells whether the request had left before the failure. Each
 * server has to be started before its port is put into a request, and several tests stop one on
 * purpose to get a refused connection.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stop_token>
#include <string>
#include <thread>

#include "http_server_fixture.hpp"
#include "platform/remoting/http_client.hpp"
#include "platform/system/error.hpp"

namespace zelvantas::remoting {
namespace {

TEST(Url, SplitsAbsoluteAddresses) {
    struct Case {
        std::string text, scheme, host;
        unsigned short port;
        std::string target;
    };
    const std::vector<Case> cases = {
        {"http://127.0.0.1:9100", "http", "127.0.0.1", 9100, "/"},
        {"HTTPS://bank.example/InterredesSeguro", "https", "bank.example", 443, "/InterredesSeguro"},
        {"http://host/a/b?x=1", "http", "host", 80, "/a/b?x=1"},
        {"http://host?x=1", "http", "host", 80, "/?x=1"},
        {"https://[::1]:8443/p", "https", "::1", 8443, "/p"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Url url = parse_url(c.text);
        EXPECT_EQ(url.scheme, c.scheme);
        EXPECT_EQ(url.host, c.host);
        EXPECT_EQ(url.port, c.port);
        EXPECT_EQ(url.target, c.target);
    }
    // In order: a scheme other than http or https, no scheme, an empty host, port 0, a port above
    // 65535, a port with trailing letters, and user information before the host.
    for (const char* bad : {"ftp://host/", "host:80", "http://", "http://host:0/", "http://host:99999/",
                            "http://host:8x/", "http://user@host/"})
        EXPECT_THROW(parse_url(bad), Error) << bad;
}

TEST(FormEncoding, KeepsOrderAndRoundTrips) {
    // A field without a value differs from one with an empty value: B is written as "B", C as
    // "C=". The name A occurs twice and must keep both places, and \xe9 is a lone byte that is not
    // valid UTF-8, so escaping has to work byte by byte.
    const std::vector<FormField> fields = {
        {"A", "1 2"}, {"B", std::nullopt}, {"C", ""}, {"A", "x&y=z+~._-"}, {"\xe9", "%"}};
    const std::string body = form_encode(fields);
    EXPECT_EQ(body, "A=1%202&B&C=&A=x%26y%3Dz%2B~._-&%E9=%25");
    const auto decoded = form_decode(body);
    ASSERT_EQ(decoded.size(), fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
        EXPECT_EQ(decoded[i].name, fields[i].name);
        EXPECT_EQ(decoded[i].value, fields[i].value);
    }
    EXPECT_TRUE(form_decode("").empty());
    // A plus sign is an ordinary character here, not a space, which matches the encoder writing a
    // space as %20.
    EXPECT_EQ(form_decode("a+b=%2b")[0].name, "a+b");
    // An escape cut short or with digits that are not hexadecimal is an error and is not passed
    // through as text.
    EXPECT_THROW(form_decode("A=%4"), Error);
    EXPECT_THROW(form_decode("A=%GG"), Error);
}

class HttpClientExchange : public ::testing::Test {
protected:
    void SetUp() override {
        HttpServerOptions options;
        options.address = "127.0.0.1";
        options.port = 0;
        options.worker_threads = 2;
        server_ = std::make_unique<HttpServer>(options, [](const HttpRequest& request) {
            HttpResponse response;
            if (request.target == "/moved") {
                response.status = 302;
                response.body = "elsewhere";
            } else {
                response.content_type = "text/plain";
                response.body = request.method + " " + request.body;
            }
            return response;
        });
        server_->start();
    }
    // Needs the server started by SetUp, since the address is built from its port.
    HttpClientRequest to(const std::string& target) const {
        HttpClientRequest request = request_to(parse_url("http://127.0.0.1:" + std::to_string(server_->port()) + target));
        request.timeout = std::chrono::seconds(5);
        return request;
    }
    std::unique_ptr<HttpServer> server_;
};

TEST_F(HttpClientExchange, GivesTheReplysHeadersAndNeverFollowsARedirect) {
    HttpClientRequest request = to("/echo");
    request.body = "hola";
    const HttpClientResponse reply = http_exchange(request);
    EXPECT_EQ(reply.status, 200u);
    // The test sets no method, so the POST in the echo is the client's default.
    EXPECT_EQ(reply.body, "POST hola");
    // The name is asked for in lower case, so the lookup must ignore case. An absent header gives
    // no value rather than an empty one.
    EXPECT_EQ(reply.header("content-type"), "text/plain");
    EXPECT_FALSE(reply.header("X-None").has_value());
    const HttpClientResponse moved = http_exchange(to("/moved"));
    EXPECT_EQ(moved.status, 302u);
    EXPECT_EQ(moved.body, "elsewhere");
}

TEST_F(HttpClientExchange, HttpsFailsAgainstAPlainServerAndWithoutItsCertificates) {
    HttpClientRequest request = to("/echo");
    request.https = true;
    // The server speaks plain HTTP, so the TLS handshake cannot succeed.
    EXPECT_THROW(http_exchange(request), Error);
    request.ca_file = "/nonexistent/ca.pem";
    try {
        http_exchange(request);
        FAIL() << "no failure";
    } catch (const HttpClientError& e) {
        EXPECT_EQ(e.kind(), "EHttpClientError");
        EXPECT_NE(std::string(e.what()).find("certificates not loaded"), std::string::npos) << e.what();
        // The certificates are loaded before the request goes out, so this failure is certain not
        // to have reached the peer.
        EXPECT_EQ(e.outcome(), RequestOutcome::not_sent);
    }
}

TEST(HttpClient, ReachesTheServerByAddressOrByName) {
    HttpServer server(local_options(), echo);
    server.start();
    // The numeric address connects directly, while the name has to be resolved first.
    for (const char* host : {"127.0.0.1", "localhost"}) {
        HttpClientRequest request;
        request.host = host;
        request.port = server.port();
        request.target = "/Bin";
        request.body = "hello";
        EXPECT_EQ(http_request(request).body, "POST /Bin hello") << host;
    }
}

// A request that timed out waiting for its reply went out: the peer may have acted on it. One
// refused a connection never left.
TEST(HttpClient, ReportsRefusedConnectionsAndTimeoutsWithWhatBecameOfTheRequest) {
    HttpServer server(local_options(), [](const HttpRequest& r) {
        // The handler takes 500 ms against the client's limit of 100 ms, so the request has
        // arrived but its reply comes too late.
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
    } catch (const HttpClientError& e) {
        EXPECT_EQ(e.kind(), "EHttpClientError");
        EXPECT_NE(std::string(e.what()).find("timed out"), std::string::npos) << e.what();
        EXPECT_EQ(e.outcome(), RequestOutcome::sent_without_answer);
    }
    // The same request is sent again once nothing listens on its port, which turns the outcome
    // from sent_without_answer into not_sent.
    server.stop();
    try {
        http_request(request);
        FAIL();
    } catch (const HttpClientError& e) {
        EXPECT_EQ(e.outcome(), RequestOutcome::not_sent);
    }
}

TEST(HttpClient, StopCancelsTheRequestInFlight) {
    HeldHandler held;
    HttpServer server(local_options(), held.handler());
    server.start();
    std::stop_source stop;
    HttpClientRequest request;
    request.host = "127.0.0.1";
    request.port = server.port();
    // The limit is far longer than the test should take, so the call ends by the stop and not by a
    // timeout.
    request.timeout = std::chrono::seconds(60);
    request.stop = stop.get_token();
    auto call = std::async(std::launch::async, [&] {
        try {
            return http_request(request).body;
        } catch (const HttpClientError& e) {
            EXPECT_EQ(e.outcome(), RequestOutcome::sent_without_answer);
            return std::string(e.what()) + " | " + e.detail();
        }
    });
    // Stopping only after the handler has been entered makes the outcome definite: the request was
    // sent and has no answer. An earlier stop could find it still unsent.
    held.wait_until_entered();
    stop.request_stop();
    // Where the request went is for the server's log, not for the caller of the operation.
    EXPECT_EQ(call.get(), "HTTP request failed: cancelled | HTTP request to 127.0.0.1:" + std::to_string(server.port()) +
                              "/ failed: cancelled");
    // The handler is still waiting although its client has given up, so it is let go before the
    // server is destroyed.
    held.release();
}

// A thread that keeps its event loop goes on after a request that ended in any way: the next one is
// answered, and by its own reply, nothing of the last one left in the loop.
TEST(HttpClient, AKeptLoopServesTheNextRequestWhateverBecameOfTheLast) {
    HttpServer echoing(local_options(), echo);
    echoing.start();
    HttpServer slow(local_options(), [](const HttpRequest& r) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        return echo(r);
    });
    slow.start();
    HttpServer stopped(local_options(), echo);
    stopped.start();
    // The port of a stopped server is used below to get a refused connection.
    stopped.stop();
    std::stop_source cancelled;
    cancelled.request_stop();
    const auto to = [](unsigned short port, std::string body) {
        HttpClientRequest request;
        request.host = "127.0.0.1";
        request.port = port;
        request.target = "/Bin";
        request.body = std::move(body);
        // Short enough to run out during the slow server's 500 ms. The follow-up requests replace
        // it with five seconds.
        request.timeout = std::chrono::milliseconds(100);
        return request;
    };
    struct Case {
        std::string what;
        HttpClientRequest request;
        std::string failure;  // empty: answered
    };
    std::vector<Case> cases = {
        {"answered", to(echoing.port(), "first"), ""},
        {"timed out", to(slow.port(), "late"), "timed out"},
        {"refused", to(stopped.port(), "nobody"), "refused"},
        {"cancelled", to(echoing.port(), "never"), "cancelled"},
        {"handshake failed", to(echoing.port(), "plain"), "HTTP request failed"},
    };
    // The indexes refer to the rows above: 3 is "cancelled", whose stop is requested before it is
    // sent, and 4 is "handshake failed", which asks a plain server for TLS. A row inserted before
    // them shifts both.
    cases[3].request.stop = cancelled.get_token();
    cases[4].request.https = true;

    // Kept outside the loop over the cases, so that what one request leaves behind could disturb
    // the next.
    const HttpClientThreadLoop loop;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            const HttpClientResponse reply = http_exchange(c.request);
            EXPECT_EQ(c.failure, "") << "answered: " << reply.body;
        } catch (const HttpClientError& e) {
            // Checked on its own because a search for an empty text succeeds in any message, so
            // the next line would accept a failure of the case that should be answered.
            EXPECT_NE(c.failure, "");
            EXPECT_NE(std::string(e.what()).find(c.failure), std::string::npos) << e.what();
        }
        // After the timed out case the slow server's handler may still be running while these are
        // sent. The exact comparison of the body shows that each request got its own reply.
        for (const char* body : {"next", "and the one after"}) {
            HttpClientRequest next = to(echoing.port(), body);
            next.timeout = std::chrono::seconds(5);
            EXPECT_EQ(http_request(next).body, std::string("POST /Bin ") + body);
        }
    }
}

}  // namespace
}  // namespace zelvantas::remoting
