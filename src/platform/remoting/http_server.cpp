#include "platform/remoting/http_server.hpp"

#include <utility>  // Boost 1.74 asio uses std::exchange without including it

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>

#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <future>
#include <thread>
#include <vector>

#include "platform/remoting/http_connection.hpp"
#include "platform/system/error.hpp"
#include "platform/system/mutex.hpp"
#include "platform/system/text.hpp"

namespace zelvantas::remoting {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

namespace {

// Descriptors kept free of connections for what the calls open (database, files, outgoing calls).
constexpr rlim_t kSpareDescriptors = 256;
// A failed accept (descriptors or memory exhausted) is tried again after this pause rather than
// at once in a loop.
constexpr std::chrono::milliseconds kAcceptRetry{100};

// Raises the soft limit of open descriptors so that `connections` fit beside the spare ones, as
// far as the hard limit allows, and returns how many connections do fit.
std::size_t fit_descriptor_limit(std::size_t connections) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return connections;
    const rlim_t wanted = rlim_t(connections) + kSpareDescriptors;
    if (limit.rlim_cur < wanted) {
        limit.rlim_cur = std::min(wanted, limit.rlim_max);
        ::setrlimit(RLIMIT_NOFILE, &limit);
        ::getrlimit(RLIMIT_NOFILE, &limit);
    }
    if (limit.rlim_cur >= wanted) return connections;
    const rlim_t spare = std::min(kSpareDescriptors, limit.rlim_cur / 2);
    return std::max<std::size_t>(1, std::size_t(limit.rlim_cur - spare));
}

// The longest listen queue the system grants: net.core.somaxconn (the kernel cuts a longer request
// down to it), or SOMAXCONN where it cannot be read.
int system_listen_queue() {
    std::ifstream file("/proc/sys/net/core/somaxconn");
    int most = 0;
    if (file >> most && most > 0) return most;
    return SOMAXCONN;
}

// The kernel spreads the connections of one port over the listening sockets that share it.
using reuse_port = asio::detail::socket_option::boolean<SOL_SOCKET, SO_REUSEPORT>;

// Connections a shard accepts in a row before it lets its other work go on.
constexpr int kAcceptsInARow = 16;

}  // namespace

std::optional<std::string> find_header(const HttpHeaders& headers, std::string_view name) {
    for (const auto& [key, value] : headers)
        if (text::iequals(key, name)) return value;
    return std::nullopt;
}

class HttpServer::Impl final : public HttpServerCore, public std::enable_shared_from_this<HttpServer::Impl> {
public:
    // One I/O thread with its own event loop and its own listening socket (the kernel spreads new
    // connections over the shards' sockets). A connection lives on the shard that accepted it:
    // its handlers all run on that one thread, so they need no strand and the shard's list of
    // connections still receiving needs no lock.
    struct Shard {
        Shard(ReceivingBound& receiving, std::size_t shards) : connections(receiving, shards) {}

        asio::io_context io{1};
        tcp::acceptor acceptor{io};
        asio::steady_timer retry{io};
        asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
        ShardConnections connections;
        std::thread thread;
    };

    using HttpServerCore::HttpServerCore;

    void start();
    void stop();
    unsigned short port() const { return port_; }
    void connection_closed() override;

private:
    void listen(const tcp::endpoint& endpoint, std::size_t shards);
    // Waits until a client is in the shard's queue, then take_connections().
    void accept(Shard& shard);
    void take_connections(Shard& shard);
    // A place among the connections served at once, taken before a connection is accepted, so
    // that the cap holds however many shards accept at the same time.
    bool take_slot();
    // Lets the shard that has waited longest for a place take connections again.
    void resume_paused_shard();
    // The shard waits for a place; connection_closed() starts it again.
    void pause(Shard& shard);

    ReceivingBound receiving_{options.max_receiving};
    std::vector<std::unique_ptr<Shard>> shards_;
    unsigned short port_ = 0;
    std::size_t max_connections_ = 0;  // the option, as far as the descriptor limit allows
    std::atomic<std::size_t> active_{0};       // connections open and accepts under way
    std::atomic<std::size_t> paused_count_{0};
    std::atomic<bool> stopping_{false};
    bool started_ = false;

    Mutex mutex_;
    std::condition_variable idle_;
    std::vector<Shard*> paused_ GUARDED_BY(mutex_);  // shards with a client waiting that found every place taken
};

// With several shards the port is first bound by a socket of its own that does not share it: a
// port that another program (or another server) listens on fails here, as with one socket,
// rather than being shared with it; the shards' sockets then share the port among themselves.
void HttpServer::Impl::listen(const tcp::endpoint& requested, std::size_t shards) {
    const int queue = options.backlog > 0 ? options.backlog : system_listen_queue();
    tcp::endpoint endpoint = requested;
    beast::error_code ec;
    if (shards > 1) {
        tcp::acceptor check(shards_.front()->io);
        check.open(endpoint.protocol(), ec);
        if (!ec) check.set_option(asio::socket_base::reuse_address(true), ec);
        if (!ec) check.bind(endpoint, ec);
        if (!ec) endpoint.port(check.local_endpoint(ec).port());
    }
    for (std::size_t i = 0; i < shards && !ec; ++i) {
        tcp::acceptor& acceptor = shards_[i]->acceptor;
        acceptor.open(endpoint.protocol(), ec);
        if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
        if (!ec && shards > 1) acceptor.set_option(reuse_port(true), ec);
        if (!ec) acceptor.bind(endpoint, ec);
        if (!ec) acceptor.listen(queue, ec);
        if (!ec) acceptor.non_blocking(true, ec);
        if (!ec && i == 0) endpoint.port(acceptor.local_endpoint(ec).port());
    }
    if (ec) {
        for (auto& shard : shards_) {
            beast::error_code ignored;
            shard->acceptor.close(ignored);
        }
        throw Error("EBindError", "Could not listen on port " + std::to_string(options.port) +
                                      ": " + ec.message());
    }
    port_ = endpoint.port();
}

void HttpServer::Impl::start() {
    beast::error_code ec;
    const auto address = asio::ip::make_address(options.address, ec);
    if (ec) throw Error("EBindError", "Invalid listening address " + options.address);
    std::size_t count = options.io_threads;
    if (count == 0) count = std::max(1u, std::thread::hardware_concurrency());
    for (std::size_t i = 0; i < count; ++i) shards_.push_back(std::make_unique<Shard>(receiving_, count));
    try {
        listen(tcp::endpoint(address, options.port), count);
    } catch (...) {
        shards_.clear();
        throw;
    }
    max_connections_ = fit_descriptor_limit(options.max_connections);
    started_ = true;
    for (auto& shard : shards_) {
        Shard* s = shard.get();
        asio::post(s->io, [self = shared_from_this(), s] { self->accept(*s); });
        s->thread = std::thread([s] { s->io.run(); });
    }
}

bool HttpServer::Impl::take_slot() {
    std::size_t taken = active_.load();
    do {
        if (taken >= max_connections_) return false;
    } while (!active_.compare_exchange_weak(taken, taken + 1));
    return true;
}

void HttpServer::Impl::pause(Shard& shard) {
    {
        MutexLock lock(mutex_);
        paused_.push_back(&shard);
        paused_count_.store(paused_.size());
    }
    // A place given back between the failed take and the line above found no shard waiting:
    // looked at again now that this one is counted.
    if (active_.load() < max_connections_) resume_paused_shard();
}

// A shard waits until a connection is in its queue before it takes a place for it: a place is
// taken only by a shard that has a client waiting, so a client is never left in the queue of a
// shard without a place while a place waits on an empty queue.
void HttpServer::Impl::accept(Shard& shard) {
    if (stopping_) return;
    shard.acceptor.async_wait(tcp::acceptor::wait_read, [self = shared_from_this(), &shard](beast::error_code ec) {
        if (ec || self->stopping_) return;
        self->take_connections(shard);
    });
}

void HttpServer::Impl::take_connections(Shard& shard) {
    for (int taken = 0; taken < kAcceptsInARow; ++taken) {
        if (stopping_) return;
        if (!take_slot()) return pause(shard);  // started again by connection_closed()
        beast::error_code ec;
        tcp::socket socket(shard.io);
        tcp::endpoint peer;  // given by the accept itself: no call to ask the socket for it
        shard.acceptor.accept(socket, peer, ec);  // the socket does not block: the queue is looked at
        if (ec) {
            connection_closed();  // the place goes back
            if (ec == asio::error::would_block || ec == asio::error::try_again ||
                ec == asio::error::connection_aborted)
                return accept(shard);
            if (ec == asio::error::operation_aborted || ec == asio::error::bad_descriptor) return;
            // Out of descriptors or memory: trying again at once would only spin.
            shard.retry.expires_after(kAcceptRetry);
            shard.retry.async_wait([self = shared_from_this(), &shard](beast::error_code wait_ec) {
                if (!wait_ec) self->accept(shard);
            });
            return;
        }
        asio::ip::address address = peer.address();
        if (!addresses.take(address)) {
            turn_away(socket);
            connection_closed();
            continue;
        }
        serve_connection(shared_from_this(), shard.connections, std::move(socket), std::move(address));
        // After the handlers already queued, such as a read that brought a whole request: that
        // request is on its way to the workers by then, no longer among those still receiving.
        // `self` keeps the server, and so the shard, until then.
        asio::post(shard.io, [self = shared_from_this(), &shard] { shard.connections.receiving.drop_oldest(); });
    }
    // More may be waiting: the shard's connections get their turn first.
    asio::post(shard.io, [self = shared_from_this(), &shard] { self->take_connections(shard); });
}

void HttpServer::Impl::connection_closed() {
    if (active_.fetch_sub(1) == 1) {
        MutexLock lock(mutex_);
        idle_.notify_all();
    }
    if (paused_count_.load() > 0) resume_paused_shard();
}

void HttpServer::Impl::resume_paused_shard() {
    Shard* shard = nullptr;
    {
        MutexLock lock(mutex_);
        if (paused_.empty() || stopping_) return;
        shard = paused_.front();  // the longest waiting first
        paused_.erase(paused_.begin());
        paused_count_.store(paused_.size());
    }
    asio::post(shard->io, [self = shared_from_this(), shard] { self->take_connections(*shard); });
}

void HttpServer::Impl::stop() {
    {
        MutexLock lock(mutex_);
        if (!started_ || stopping_) return;
        stopping_ = true;
        paused_.clear();
        paused_count_.store(0);
    }
    // Each shard closes its listening socket before stop() goes on: a client that connects
    // afterwards is refused instead of waiting in the listen queue of a socket that nobody accepts
    // from any more. Connections still sending their request are dropped.
    std::vector<std::promise<void>> closed(shards_.size());
    for (std::size_t i = 0; i < shards_.size(); ++i) {
        asio::post(shards_[i]->io, [s = shards_[i].get(), &done = closed[i]] {
            beast::error_code ignored;
            s->acceptor.close(ignored);
            s->retry.cancel();
            s->connections.receiving.drop_all();
            done.set_value();
        });
    }
    for (auto& done : closed) done.get_future().wait();
    {
        MutexLock lock(mutex_);
        idle_.wait(lock.native(), [this] { return active_.load() == 0; });
    }
    for (auto& shard : shards_) {
        shard->work.reset();
        shard->io.stop();
    }
    for (auto& shard : shards_) shard->thread.join();
    workers.join();
    // Handlers still queued (an accept ended by the close, a shard started again) hold the server:
    // the event loops go with them, or the server and its descriptors would never be freed.
    shards_.clear();
}

HttpServer::HttpServer(HttpServerOptions options, HttpHandler handler, HttpQuickRequest quick)
    : impl_(std::make_shared<Impl>(std::move(options), std::move(handler), std::move(quick))) {}

HttpServer::~HttpServer() { stop(); }

void HttpServer::start() { impl_->start(); }
unsigned short HttpServer::port() const { return impl_->port(); }
void HttpServer::stop() { impl_->stop(); }

}  // namespace zelvantas::remoting
