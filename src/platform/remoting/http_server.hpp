#pragma once
// The HTTP listener under the remoting endpoint: one request per connection (the server closes
// the connection after its reply), request bodies capped, reads that time out, and the request
// handlers run on a bounded pool of worker threads so that slow or hostile clients cannot take
// the server down. Each I/O thread has its own event loop, accepts from the listening socket and
// serves the connections it accepted from start to end; requests that never wait (see
// `HttpQuickRequest`) are answered on it without a hop to the workers.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/remoting/memory_budget.hpp"

namespace zelvantas::remoting {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;
// The first header of that name (ASCII letter case ignored), when there is one.
std::optional<std::string> find_header(const HttpHeaders& headers, std::string_view name);

struct HttpRequest {
    std::string method;  // "GET", "POST", ...
    std::string target;  // as sent: path and query
    std::string body;
    HttpHeaders headers{};  // in the order received
    std::string client_address{};  // the address the request came from
    std::optional<std::string> header(std::string_view name) const { return find_header(headers, name); }
    // The request's share of the server's memory budget, which already holds its body: a handler
    // that makes more of the body (inflates and reads a message) takes what that costs from it.
    // Null when the request comes from elsewhere than the server (tests, the fuzzers).
    MemoryAccount* memory = nullptr;
};

struct HttpResponse {
    unsigned status = 200;
    std::string content_type;  // empty: no Content-Type header
    std::string body;
    // Closes the connection without any reply: the client sees it dropped.
    bool drop = false;
    // Further header lines, sent after the server's own in this order (a stand-in of a service
    // that answers in its headers). A name or value holding CR or LF is left out.
    std::vector<std::pair<std::string, std::string>> headers{};
};

using HttpHandler = std::function<HttpResponse(const HttpRequest&)>;
// True for a request that the handler answers at once without waiting on anything (no database,
// no other service): it is answered on the I/O thread that read it.
using HttpQuickRequest = std::function<bool(const HttpRequest&)>;

struct HttpServerOptions {
    std::string address = "0.0.0.0";
    unsigned short port = 9002;  // 0 picks a free port (tests)
    // Connections the kernel holds for the server before it accepts them; 0: as many as the
    // system allows (net.core.somaxconn). A short queue drops the connection attempts of a burst
    // of clients, which then retry only after a second or more.
    int backlog = 0;
    std::size_t max_body = 32u << 20;
    // The memory of all requests held at once: their bodies as far as they have arrived, and what
    // the handlers take for them through HttpRequest::memory. A request whose body would go beyond
    // it is refused with 503 (its body read and discarded), so that many large requests together
    // cannot exhaust the memory; an eighth of it is kept for small requests (MemoryBudget), which
    // are served while large ones hold the rest.
    std::size_t body_budget = 256u << 20;
    // From the connection's start to the end of its request header: a client that connects and
    // sends nothing, or its header slowly, holds its place no longer than this.
    std::chrono::milliseconds header_timeout{5'000};
    // From the end of the header to the end of the body.
    std::chrono::milliseconds read_timeout{30'000};
    // A body of which nothing arrives for this long is dropped, and what arrived of it goes back
    // to the budget.
    std::chrono::milliseconds body_stall_timeout{5'000};
    // Once a body has been arriving for `body_rate_grace`, it must keep coming at `min_body_rate`
    // bytes a second on average (counted from the end of its header), or it is dropped: a client
    // that trickles its body a byte now and then holds its place for seconds, not for the whole
    // read timeout. 0: no minimum.
    std::size_t min_body_rate = 1024;
    std::chrono::milliseconds body_rate_grace{5'000};
    std::chrono::milliseconds write_timeout{30'000};
    // 0: one per core.
    std::size_t io_threads = 0;
    // Threads that run calls at once: about as many as the database can serve together (its pool
    // of ten connections and a few more), since more would only wait for its connections.
    std::size_t worker_threads = 16;
    // Calls that may wait at once on something other than the database (another service, the
    // turn behind a call that waits for one; see BlockingRegion), each giving its thread's place
    // to a thread of its own for the length of the wait. The server sets it to the sum of the
    // bounds on such waits, so that every wait that can exist has its thread; a wait beyond it
    // keeps its thread's place.
    std::size_t waiting_threads = 112;
    // Connections served at once; further clients wait in the listen queue.
    std::size_t max_connections = 4096;
    // Connections still receiving their request, header or body, over every address: when a new
    // one comes beyond this, the one that has been receiving its header longest is dropped, or
    // when none is, the body below the minimum rate that has been arriving longest, and only then
    // a connection accepted a moment ago (never a body arriving at the rate: ReceivingStage), so
    // that connections that stay silent or trickle their request from many addresses never keep
    // new callers waiting nor push out an honest upload.
    std::size_t max_receiving = 1024;
    // Connections from one client address served at once; one more is answered with 503 and
    // closed, so that one address cannot take every place. 0: no cap.
    std::size_t max_connections_per_address = 256;
    // Told the cause of each request answered 500 because its handler threw; the teller bounds
    // what it keeps. Empty: nobody is told.
    std::function<void(std::string_view cause)> handler_failed;
};

class HttpServer {
public:
    HttpServer(HttpServerOptions options, HttpHandler handler, HttpQuickRequest quick = {});
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds and starts listening. A port in use fails with Error("EBindError", ...).
    void start();
    // The port listened on (the chosen one when the options named port 0).
    unsigned short port() const;
    // Stops accepting, drops connections still sending their request, lets the calls in flight
    // finish and send their replies, then returns.
    void stop();

private:
    class Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace zelvantas::remoting
