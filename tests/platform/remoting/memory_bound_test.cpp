// What a request over the limits costs the server in memory: no more than the limit, whatever
// the client sends. Measured with the process's peak resident size (VmHWM), started again from
// the present size before each case.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "LibraryTest_proxies.hpp"
#include "platform/remoting/class_factory.hpp"
#include "platform/remoting/compression.hpp"
#include "platform/remoting/http_client_channel.hpp"
#include "platform/remoting/http_server.hpp"
#include "platform/remoting/message_dispatcher.hpp"
#include "platform/remoting/message_reader.hpp"
#include "platform/system/error.hpp"
#include "support/resident_size.hpp"
#include "support/sanitizers.hpp"
#include "test_service.hpp"

namespace zelvantas::remoting {
namespace {

using testing::PeakGrowth;

TEST(MemoryBound, CompressedBodyInflatingPastTheLimitTakesNoMoreThanTheLimit) {
    const std::string bomb = deflate_zlib(std::string(64u << 20, '\0'));  // 64 MiB in about 64 KiB
    const PeakGrowth peak;
    if (!peak.resettable()) GTEST_SKIP() << "/proc/self/clear_refs cannot be written";
    EXPECT_THROW(inflate_zlib(bomb, 32u << 20), Error);
    // The limit, and half of it copied while the buffer last grew.
    if (!testing::kAddressSanitizer) {
        EXPECT_LE(peak.mib(), 48u + 4u);
    }
}

TEST(MemoryBound, BodyWithoutLengthTakesNoMoreThanTheLimit) {
    HttpServerOptions options;
    options.address = "127.0.0.1";
    options.port = 0;
    options.io_threads = 1;
    options.worker_threads = 1;
    options.max_body = 16u << 20;
    HttpServer server(options, [](const HttpRequest&) { return HttpResponse{200, "text/plain", "read"}; });
    server.start();
    const PeakGrowth peak;
    if (!peak.resettable()) GTEST_SKIP() << "/proc/self/clear_refs cannot be written";

    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(server.port());
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const std::string head = "POST /Bin HTTP/1.1\r\nHost: x\r\n\r\n";
    ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
    // Three times the limit, from one small buffer so that the client takes no memory for it.
    const std::string chunk(64 * 1024, 'x');
    for (int i = 0; i < 3 * 16 * 16; ++i)
        if (::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) < 0) break;
    ::shutdown(fd, SHUT_WR);
    std::string reply;
    char buf[4096];
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) reply.append(buf, std::size_t(n));
    ::close(fd);

    EXPECT_NE(reply.find(" 413 "), std::string::npos) << reply.substr(0, 100);
    if (!testing::kAddressSanitizer) {
        EXPECT_LE(peak.mib(), 16u + 4u);
    }
}

// A name or a count as the message carries it.
std::string int32(std::int32_t v) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[std::size_t(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return bytes;
}
std::string name(const std::string& text) { return int32(std::int32_t(text.size())) + text; }

// A compressed call of Lists whose first list claims `entries` absent records: one byte each on
// the wire, a pointer each in memory.
std::string absent_entries_call(std::int32_t entries) {
    const std::string body = name("TestService") + name("Lists") + '\1' + int32(entries) +
                             std::string(std::size_t(entries), '\0') + '\0' + '\0';
    std::string message(kSignature);
    message += '\1';  // compressed
    message.append(22, '\0');
    return message + deflate_zlib(body);
}

// A body of a few KiB whose list claims millions of entries made 8 bytes of memory for each byte
// inflated, beside the body: what reading a message makes counts against the budget of the
// requests held at once. The call is refused holding no more than the budget, and the budget is
// whole again for the calls that follow.
TEST(MemoryBound, WhatAMessageMakesWhenReadCountsAgainstTheBudget) {
    constexpr std::size_t kBudget = 32u << 20;
    LibraryTest::register_types();
    ClassFactoryRegistry factories;
    factories.add(std::make_unique<ServiceClassFactory<LibraryTest::TestService>>(
        LibraryTest::TestService_operations(), [](const Guid&) { return std::make_unique<testing::Recorder>(); }));
    const MessageDispatcher dispatcher(factories, "<Library/>");
    HttpServerOptions options;
    options.address = "127.0.0.1";
    options.port = 0;
    options.io_threads = 1;
    options.worker_threads = 1;
    options.body_budget = kBudget;
    HttpServer server(options, [&](const HttpRequest& r) { return dispatcher.dispatch(r.body, r.memory); });
    server.start();
    const std::string bomb = absent_entries_call(8 << 20);
    ASSERT_LT(bomb.size(), 64u << 10);
    ClientMessage message;
    HttpClientChannel channel({"127.0.0.1", server.port(), "/Bin", std::chrono::seconds(30)});
    const PeakGrowth peak;

    const std::string reply = channel.dispatch(bomb, {});
    try {
        MessageReader read(reply);
        ADD_FAILURE() << "the call was read";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), "EROException");
        EXPECT_STREQ(e.what(), "An exception was raised on the server: Server busy: too many request bodies at once");
    }
    if (peak.resettable() && !testing::kAddressSanitizer) {
        EXPECT_LE(peak.mib(), (kBudget >> 20) + 8u);
    }
    // A body of 10 MiB read into 10 MiB more: within the 28 MiB that large requests may take (an
    // eighth of the budget is kept for small ones), and it fits only when the refused call gave
    // back all it took.
    LibraryTest::TTestService_Proxy proxy(message, channel);
    const Nested<Binary> data(std::string(10u << 20, 'x'));
    EXPECT_EQ(proxy.Blob(data), data);
    EXPECT_EQ(proxy.Ping(), "pong");
}

}  // namespace
}  // namespace zelvantas::remoting
