// What a request over the limits costs the server in memory: no more than the limit, whatever
// the client sends. Measured with the process's peak resident size (VmHWM), started again from
// the present size before each case.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/remoting/compression.hpp"
#include "platform/remoting/http_server.hpp"
#include "platform/system/error.hpp"
#include "support/sanitizers.hpp"

namespace zelvantas::remoting {
namespace {

std::size_t status_kib(const std::string& key) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(key + ":")) return std::stoul(line.substr(key.size() + 1));
    return 0;
}

// How far the resident size rose above where it stood at construction.
class PeakGrowth {
public:
    PeakGrowth() {
        std::ofstream clear("/proc/self/clear_refs");
        clear << "5";
        clear.flush();
        resettable_ = bool(clear);
        start_ = status_kib("VmRSS");
    }
    bool resettable() const { return resettable_; }
    std::size_t mib() const { return (status_kib("VmHWM") - std::min(start_, status_kib("VmHWM"))) / 1024; }

private:
    bool resettable_ = false;
    std::size_t start_ = 0;
};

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

}  // namespace
}  // namespace zelvantas::remoting
