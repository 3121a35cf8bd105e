#pragma once
// One connection of the HTTP server, from its accept to its close: it reads the request's header
// and body (with Content-Length, chunked, or until the client closes its side), refuses what it
// cannot take, has the handler answer (on a worker, or at once on its I/O thread for a quick
// request), sends the reply and closes: one request per connection.
#include <utility>  // Boost 1.74 asio uses std::exchange without including it

#include <boost/asio/ip/tcp.hpp>

#include <cstddef>
#include <memory>
#include <vector>

#include "platform/remoting/http_admission.hpp"
#include "platform/remoting/http_server.hpp"
#include "platform/remoting/memory_budget.hpp"
#include "platform/remoting/worker_pool.hpp"

namespace zelvantas::remoting {

// What the connections of one server share. Each connection holds it to its end, so the workers
// and the budget outlive every connection.
class HttpServerCore {
public:
    HttpServerCore(HttpServerOptions options, HttpHandler handler, HttpQuickRequest quick)
        : options(std::move(options)),
          handler(std::move(handler)),
          quick(std::move(quick)),
          workers(this->options.worker_threads, this->options.waiting_threads) {}
    virtual ~HttpServerCore() = default;
    HttpServerCore(const HttpServerCore&) = delete;
    HttpServerCore& operator=(const HttpServerCore&) = delete;

    // A connection has ended, or an accept came to nothing: its place among the connections
    // served at once goes back.
    virtual void connection_closed() = 0;

    const HttpServerOptions options;
    const HttpHandler handler;
    const HttpQuickRequest quick;
    WorkerPool workers;
    MemoryBudget budget{options.body_budget};
    AddressCounts addresses{options.max_connections_per_address};
};

// What the connections of one I/O thread share; only that thread touches it.
struct ShardConnections {
    ShardConnections(ReceivingBound& bound, std::size_t shards) : receiving(bound, shards) {}

    ReceivingList receiving;
    // Where refused requests are read to be discarded: what lands there is never looked at.
    std::vector<char> discarded = std::vector<char>(64 * 1024);
};

// Serves a connection accepted on the shard's thread. Its address is already counted in
// `server->addresses`; the connection gives it back, and its place, when it ends.
void serve_connection(std::shared_ptr<HttpServerCore> server, ShardConnections& shard,
                      boost::asio::ip::tcp::socket socket, boost::asio::ip::address address);

// Answers a connection from an address that already has its most with 503, as far as the socket
// takes it at once, and closes it: the request is never read, so the place is free at once.
void turn_away(boost::asio::ip::tcp::socket& socket);

}  // namespace zelvantas::remoting
