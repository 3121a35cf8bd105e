// The HTTP client channel: a proxy calling a server on the loopback interface whose dispatcher
// runs the invoker table of the test definition.
#include "platform/remoting/http_client_channel.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "LibraryTest_proxies.hpp"
#include "platform/remoting/http_client.hpp"
#include "platform/remoting/http_routing.hpp"
#include "platform/remoting/http_server.hpp"
#include "platform/system/error.hpp"
#include "test_service.hpp"
#include "support/error_text.hpp"

namespace zelvantas::remoting {
namespace {

using LibraryTest::TTestService_Proxy;
using testing::failure;

// SetUp starts a real server in the test's own process, and channel_to gives a client end pointing
// at it. The order of the members matters: they are destroyed in reverse, so the server goes
// before the service its handler uses through the captured this.
class HttpChannel : public ::testing::Test {
protected:
    void SetUp() override {
        LibraryTest::register_types();
        HttpServerOptions options;
        options.address = "127.0.0.1";
        // Port 0 lets the system pick a free port. channel_to therefore asks the running server
        // for it.
        options.port = 0;
        options.io_threads = 1;
        options.worker_threads = 2;
        server = std::make_unique<HttpServer>(options, [this](const HttpRequest& request) {
            return route_request(request, "Bin", [this](const std::string& body) {
                // A failed call is answered with status 500 but still carries its binary message,
                // from which the proxy can raise the server's own exception instead of a transport
                // error.
                const auto answer = testing::answer(service, body);
                return HttpResponse{answer.failed ? 500u : 200u, "application/binary", answer.message};
            });
        });
        server->start();
    }

    HttpClientChannel channel_to(std::string path) {
        return HttpClientChannel({"127.0.0.1", server->port(), std::move(path), std::chrono::seconds(10)});
    }

    testing::Recorder service;
    std::unique_ptr<HttpServer> server;
    ClientMessage message;
};

TEST_F(HttpChannel, ProxyCallsTheServerAndReadsItsAnswers) {
    auto channel = channel_to("/Bin");
    TTestService_Proxy proxy(message, channel);
    EXPECT_EQ(proxy.Ping(), "pong");
    // The texts hold characters of two, three and four bytes in UTF-8 and an empty string, so a
    // slip in length or encoding shows in the answer or in the recorded call.
    EXPECT_EQ(proxy.Texts("Año", "日本", "😀", ""), "ñ");
    proxy.Notify("hi");
    EXPECT_EQ(service.calls, (std::vector<std::string>{"Ping", "Texts Año|日本|😀|", "Notify hi"}));

    // A body large enough to travel compressed, both ways.
    const std::string big(100'000, 'z');
    EXPECT_EQ(*proxy.Blob(big), big);
}

TEST_F(HttpChannel, FailedCallIsRaisedAsTheServersError) {
    auto channel = channel_to("/bin");
    TTestService_Proxy proxy(message, channel);
    EXPECT_EQ(failure([&] { proxy.Nothing(); }),
              "EROUnregisteredServerException: An exception was raised on the server: no connection");
    // The same proxy and channel go on working after an error raised by the server.
    EXPECT_EQ(proxy.Ping(), "pong");
}

TEST_F(HttpChannel, OtherRepliesAndTransportFailuresAreClearErrors) {
    const std::string address = "HTTP request to 127.0.0.1:" + std::to_string(server->port());
    // No service is routed under this path, so the 500 comes with an HTML page rather than a
    // binary message, and the channel reports an HttpClientError.
    auto wrong_path = channel_to("/Nope");
    TTestService_Proxy lost(message, wrong_path);
    // The caller is told the status; where the request went and what came back is the detail.
    try {
        lost.Ping();
        ADD_FAILURE() << "no error";
    } catch (const HttpClientError& e) {
        EXPECT_EQ(e.kind(), "EHttpClientError");
        EXPECT_STREQ(e.what(), "HTTP request failed: status 500");
        // A server error may come after the peer acted on the request.
        EXPECT_EQ(e.outcome(), RequestOutcome::sent_without_answer);
        EXPECT_EQ(e.detail(), address + "/Nope failed: status 500: <font size=\"7\">500 Invalid Path</font><br />Cannot "
                                        "find message dispatcher. Maybe there is no message component configured for "
                                        "the requested path?");
    }

    auto channel = channel_to("/Bin");
    TTestService_Proxy proxy(message, channel);
    // The channel already holds the port, so after the stop the call goes to an address where this
    // server no longer listens.
    server->stop();
    const std::string refused = failure([&] { proxy.Ping(); });
    // Searching backwards from position 0 can match only at the start. Just the prefix is
    // compared, and the text after it is left open.
    EXPECT_EQ(refused.rfind("EHttpClientError: HTTP request failed: ", 0), 0u) << refused;
}

}  // namespace
}  // namespace zelvantas::remoting
