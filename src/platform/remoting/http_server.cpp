#include "platform/remoting/http_server.hpp"

#include <utility>  // Boost 1.74 asio uses std::exchange without including it

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <cerrno>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <functional>
#include <array>
#include <charconv>
#include <list>
#include <future>
#include <map>
#include <optional>
#include <thread>
#include <vector>

#include "platform/remoting/request_framing.hpp"
#include "platform/remoting/worker_pool.hpp"
#include "platform/system/error.hpp"
#include "platform/system/mutex.hpp"
#include "platform/system/text.hpp"

namespace zelvantas::remoting {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr std::size_t kMaxHeader = 64 * 1024;
// What one read of a body taken straight from the socket (chunked, or running until the client
// closes) may bring; the buffer is charged to the request's budget.
constexpr std::size_t kReadPiece = 16 * 1024;
// Descriptors kept free of connections for what the calls open (database, files, outgoing calls).
constexpr rlim_t kSpareDescriptors = 256;
// After refusing a request whose body is still coming, the server reads and discards it this
// long, so that a client that sends the whole body before reading gets the refusal rather than
// a reset connection.
constexpr std::chrono::seconds kLinger{5};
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

// "HTTP/1.1 200 OK\r\n" and the fields, in the order clients have always seen them.
void append_head(std::string& out, unsigned status, std::string_view content_type, std::size_t length,
                 const std::vector<std::pair<std::string, std::string>>& headers) {
    char number[24];
    out += "HTTP/1.1 ";
    out.append(number, std::to_chars(number, number + sizeof number, status).ptr);
    out += ' ';
    const auto reason = http::obsolete_reason(http::int_to_status(status));
    out.append(reason.data(), reason.size());
    out += "\r\nConnection: close\r\nServer: ServerZelvantas\r\n";
    if (!content_type.empty()) {
        out += "Content-Type: ";
        out += content_type;
        out += "\r\n";
    }
    for (const auto& [name, value] : headers) {
        if (name.empty() || name.find_first_of("\r\n:") != std::string::npos ||
            value.find_first_of("\r\n") != std::string::npos)
            continue;
        out += name;
        out += ": ";
        out += value;
        out += "\r\n";
    }
    out += "Content-Length: ";
    out.append(number, std::to_chars(number, number + sizeof number, length).ptr);
    out += "\r\n\r\n";
}

// The kernel spreads the connections of one port over the listening sockets that share it.
using reuse_port = asio::detail::socket_option::boolean<SOL_SOCKET, SO_REUSEPORT>;

// Connections a shard accepts in a row before it lets its other work go on.
constexpr int kAcceptsInARow = 16;

// Answers a connection from an address that already has its most with 503, as far as the socket
// takes it at once, and closes it: the request is never read, so the place is free at once.
void turn_away(tcp::socket& socket) {
    std::string reply;
    constexpr std::string_view kBusy = "Server busy: too many connections from this address";
    append_head(reply, 503, "text/plain", kBusy.size(), {});
    reply += kBusy;
    ::send(socket.native_handle(), reply.data(), reply.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    // What of the request has arrived is read, so that closing does not reset the connection
    // (which could discard the reply before the client reads it).
    char discarded[4096];
    for (int i = 0; i < 16 && ::recv(socket.native_handle(), discarded, sizeof discarded, MSG_DONTWAIT) > 0; ++i) {
    }
    beast::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
}

}  // namespace

std::optional<std::string> find_header(const HttpHeaders& headers, std::string_view name) {
    for (const auto& [key, value] : headers)
        if (text::iequals(key, name)) return value;
    return std::nullopt;
}

class HttpServer::Impl : public std::enable_shared_from_this<HttpServer::Impl> {
public:
    class Connection;
    using Registrations = std::list<std::weak_ptr<Connection>>;

    // One I/O thread with its own event loop and its own listening socket (the kernel spreads new
    // connections over the shards' sockets). A connection lives on the shard that accepted it:
    // its handlers all run on that one thread, so they need no strand and the shard's list of
    // connections still receiving needs no lock.
    struct Shard {
        asio::io_context io{1};
        tcp::acceptor acceptor{io};
        asio::steady_timer retry{io};
        asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
        Registrations reading;  // connections still receiving their request, the oldest first
        // Where refused requests are read to be discarded: what lands there is never looked at.
        std::vector<char> discarded = std::vector<char>(64 * 1024);
        std::thread thread;
    };

    Impl(HttpServerOptions options, HttpHandler handler, HttpQuickRequest quick)
        : options_(std::move(options)),
          handler_(std::move(handler)),
          quick_(std::move(quick)),
          workers_(options_.worker_threads, options_.waiting_threads) {}

    void start();
    void stop();
    unsigned short port() const { return port_; }

private:
    friend class Connection;

    void listen(const tcp::endpoint& endpoint, std::size_t shards);
    // Waits until a client is in the shard's queue, then take_connections().
    void accept(Shard& shard);
    void take_connections(Shard& shard);
    // Counts one more connection from `address`; false, counting nothing, when the address
    // already has its most.
    bool take_address(const asio::ip::address& address);
    void give_address(const asio::ip::address& address);
    // A place among the connections served at once, taken before a connection is accepted, so
    // that the cap holds however many shards accept at the same time.
    bool take_slot();
    void connection_closed();
    // Lets the shard that has waited longest for a place take connections again.
    void resume_paused_shard();
    // The shard waits for a place; connection_closed() starts it again.
    void pause(Shard& shard);
    // Drops the shard's connection that has been receiving its request longest (of those with
    // nothing waiting to be read) when the connections still receiving are over the bound.
    void drop_oldest_receiving(Shard& shard);

    HttpServerOptions options_;
    HttpHandler handler_;
    HttpQuickRequest quick_;
    std::vector<std::unique_ptr<Shard>> shards_;
    WorkerPool workers_;
    unsigned short port_ = 0;
    std::size_t max_connections_ = 0;  // the option, as far as the descriptor limit allows
    MemoryBudget budget_{options_.body_budget};
    std::atomic<std::size_t> active_{0};       // connections open and accepts under way
    std::atomic<std::size_t> paused_count_{0};
    std::atomic<std::size_t> receiving_{0};  // connections still receiving, over every shard
    std::atomic<bool> stopping_{false};
    bool started_ = false;

    Mutex mutex_;
    std::condition_variable idle_;
    std::vector<Shard*> paused_ GUARDED_BY(mutex_);  // shards with a client waiting that found every place taken

    Mutex addresses_mutex_;
    // Connections open per client address.
    std::map<asio::ip::address, std::size_t> addresses_ GUARDED_BY(addresses_mutex_);
};

class HttpServer::Impl::Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(std::shared_ptr<Impl> server, Shard& shard, tcp::socket socket, asio::ip::address address)
        : server_(std::move(server)), address_(std::move(address)), shard_(shard), stream_(std::move(socket)) {}

    ~Connection() {
        memory_.settle();
        give_address_back();
        server_->connection_closed();
    }

    void start() {
        registration_ = shard_.reading.insert(shard_.reading.end(), weak_from_this());
        ++server_->receiving_;
        parser_.emplace();
        parser_->header_limit(kMaxHeader);
        parser_->body_limit(server_->options_.max_body);
        stream_.expires_after(server_->options_.header_timeout);
        http::async_read_header(stream_, buffer_, *parser_,
                                [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                    self->on_header(ec);
                                });
    }

    // Bytes that have arrived on the socket and are not read yet.
    std::size_t bytes_waiting() {
        beast::error_code ec;
        return stream_.socket().available(ec);
    }

    // Called on the shard's thread for connections that have not delivered their request yet:
    // by stop(), and to make room for a new one.
    void abort() {
        leave_reading();
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream_.close();
    }

private:
    void on_header(beast::error_code ec) {
        if (ec) return fail(ec);
        body_start_ = std::chrono::steady_clock::now();
        body_deadline_ = body_start_ + server_->options_.read_timeout;
        const auto& req = parser_->get();
        std::vector<std::string_view> codings;
        for (const auto& field : req)
            if (field.name() == http::field::transfer_encoding) codings.emplace_back(field.value().data(), field.value().size());
        const bool has_length = req.find(http::field::content_length) != req.end();
        if (const unsigned status = framing_refusal(codings, has_length); status == 501)
            return refuse({501, "text/plain", "Transfer coding not implemented"});
        else if (status != 0)
            return refuse_bad_request();
        if (!codings.empty()) {
            chunked_.emplace(server_->options_.max_body);
            return read_raw();
        }
        // Without Content-Length or chunked encoding a POST body runs until the client closes
        // its side of the connection.
        if (req.method() == http::verb::post && !has_length) return read_raw();
        read_body();
    }

    // The body counts against the budget as it arrives, not as announced: a client that announces
    // a large body and sends nothing holds nothing of the budget. What came with the header is
    // taken at once, so a request that arrived whole goes to the workers without another turn of
    // the shard's loop.
    void read_body() {
        if (buffer_.size() > 0) {
            beast::error_code ec;
            buffer_.consume(parser_->put(buffer_.data(), ec));
            if (ec && ec != http::error::need_more) return fail(ec);
        }
        const std::size_t arrived = parser_->get().body().size();
        if (!take_budget(arrived - arrived_)) return refuse_busy();
        arrived_ = arrived;
        if (parser_->is_done()) return dispatch(std::move(parser_->get().body()));
        expect_more_body();
        http::async_read_some(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) return self->fail(ec);
            self->read_body();
        });
    }

    // A body read straight from the socket: a chunked one, whose framing is read as it arrives and
    // never kept, or one that runs until the client closes. What came with the header is taken
    // first, then each piece as it arrives.
    void read_raw() {
        const std::size_t buffered = buffer_.size();
        chunk_.resize(std::max(kReadPiece, buffered));
        if (!take_budget(chunk_.size())) return refuse_busy();
        asio::buffer_copy(asio::buffer(chunk_), buffer_.data());
        buffer_.consume(buffered);
        buffer_.shrink_to_fit();
        take_raw(buffered, {});
    }

    void take_raw(std::size_t n, beast::error_code ec) {
        arrived_ += n;
        const std::size_t limit = server_->options_.max_body;
        if (chunked_) {
            n = chunked_->read(chunk_.data(), n);
            if (chunked_->fault() == ChunkedBodyReader::Fault::too_large) return refuse_too_large();
            if (chunked_->fault() != ChunkedBodyReader::Fault::none) return refuse_bad_request();
        } else if (raw_body_.size() + n > limit) {
            return refuse_too_large();
        }
        // Counted before the bytes are kept. A body that runs until the client closes goes into a
        // buffer sized for the limit at once (its pages are taken only as the body fills them):
        // growing by doubling would take up to twice the limit.
        if (!take_budget(n)) return refuse_busy();
        if (!chunked_ && raw_body_.capacity() < limit) raw_body_.reserve(limit);
        raw_body_.append(chunk_.data(), n);
        if (chunked_ ? chunked_->done() : ec == asio::error::eof) return dispatch(std::move(raw_body_));
        if (ec) return fail(ec);
        expect_more_body();
        stream_.async_read_some(asio::buffer(chunk_.data(), kReadPiece),
                                [self = shared_from_this()](beast::error_code read_ec, std::size_t read) {
                                    self->take_raw(read, read_ec);
                                });
    }

    // A body that stops arriving is dropped after the stall timeout, one that arrives slower than
    // the minimum rate once its grace is over, and every body ends within the read timeout from
    // the end of its header. Dropping it gives back what it held.
    void expect_more_body() {
        const HttpServerOptions& options = server_->options_;
        auto deadline = std::min(body_deadline_, std::chrono::steady_clock::now() + options.body_stall_timeout);
        if (options.min_body_rate > 0) {
            // When what has arrived falls below the minimum rate, if nothing more comes.
            const std::chrono::milliseconds earned(arrived_ * 1000 / options.min_body_rate);
            deadline = std::min(deadline, body_start_ + std::max(options.body_rate_grace, earned));
        }
        stream_.expires_at(deadline);
    }

    void dispatch(std::string body) {
        leave_reading();
        std::vector<char>().swap(chunk_);
        stream_.expires_never();
        const auto& parsed = parser_->get();
        HttpRequest request{std::string(parsed.method_string()), std::string(parsed.target()), std::move(body)};
        for (const auto& field : parsed) request.headers.emplace_back(field.name_string(), field.value());
        request.memory = &memory_;
        request.client_address = address_.to_string();
        head_ = parsed.method() == http::verb::head;
        if (server_->quick_ && server_->quick_(request)) {
            HttpResponse response = answer(request);
            if (!send_at_once(response)) send_rest();
            return;
        }
        server_->workers_.post([self = shared_from_this(), request = std::move(request)]() mutable {
            HttpResponse response = self->answer(request);
            // Nothing else touches the connection while its call runs, so the worker sends the
            // reply itself; only a reply that the socket does not take at once goes back to the
            // I/O thread, to be sent under the write timeout.
            if (self->send_at_once(response)) return;
            asio::post(self->stream_.get_executor(), [self] { self->send_rest(); });
        });
    }

    HttpResponse answer(HttpRequest& request) {
        HttpResponse response;
        try {
            response = server_->handler_(request);
        } catch (...) {
            response = {500, "text/plain", "Internal server error"};
        }
        // The body is freed before its bytes (and what the handler took) go back to the budget.
        std::string().swap(request.body);
        memory_.settle();
        return response;
    }

    void write(HttpResponse response) {
        if (response.drop) return close();
        keep_reply(response);
        send_rest();
    }

    void keep_reply(HttpResponse& response) {
        reply_head_.clear();
        append_head(reply_head_, response.status, response.content_type, response.body.size(), response.headers);
        if (head_) response.body.clear();
        reply_body_ = std::move(response.body);
        sent_ = 0;
    }

    // The head and the body in one send that does not wait. True when the connection is done
    // with (all sent and closed, a reply dropped, or a client gone); otherwise send_rest() sends
    // what is left.
    bool send_at_once(HttpResponse& response) {
        if (response.drop) {
            close();
            return true;
        }
        keep_reply(response);
        iovec parts[2] = {{reply_head_.data(), reply_head_.size()}, {reply_body_.data(), reply_body_.size()}};
        msghdr message{};
        message.msg_iov = parts;
        message.msg_iovlen = 2;
        const ssize_t sent = ::sendmsg(stream_.socket().native_handle(), &message, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            close();  // the client went away
            return true;
        }
        sent_ = sent > 0 ? std::size_t(sent) : 0;
        if (sent_ < reply_head_.size() + reply_body_.size()) return false;
        close();
        return true;
    }

    // What is left of the reply, under the write timeout.
    void send_rest() {
        stream_.expires_after(server_->options_.write_timeout);
        std::array<asio::const_buffer, 2> buffers{asio::buffer(reply_head_), asio::buffer(reply_body_)};
        if (sent_ < reply_head_.size()) {
            buffers[0] += sent_;
        } else {
            buffers[0] = {};
            buffers[1] += sent_ - reply_head_.size();
        }
        asio::async_write(stream_, buffers, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (!ec && self->refused_) return self->linger();
            self->close();
        });
    }

    // Answers a request that is not read to its end: what arrived of it is freed, and the rest
    // read and discarded for a while. The connection stays among those still receiving, so stop()
    // cuts it short.
    void refuse(HttpResponse response) {
        refused_ = true;
        parser_.reset();
        std::string().swap(raw_body_);
        std::vector<char>().swap(chunk_);
        memory_.settle();
        write(std::move(response));
    }

    void refuse_bad_request() { refuse({400, "text/plain", "Bad request"}); }
    void refuse_too_large() { refuse({413, "text/plain", "Request body too large"}); }
    // The bodies held at once would go beyond the budget.
    void refuse_busy() { refuse({503, "text/plain", "Server busy: too many request bodies at once"}); }

    bool take_budget(std::size_t bytes) { return memory_.take(bytes); }

    void linger() {
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        stream_.expires_after(kLinger);
        discard();
    }

    void discard() {
        stream_.async_read_some(asio::buffer(shard_.discarded), [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) return self->close();  // the client is done, or the time is up
            self->discard();
        });
    }

    void fail(beast::error_code ec) {
        if (ec == http::error::body_limit) return refuse_too_large();
        if (ec == http::error::header_limit) return refuse({431, "text/plain", "Request header too large"});
        if (ec == http::error::bad_method || ec == http::error::bad_target ||
            ec == http::error::bad_version || ec == http::error::bad_field ||
            ec == http::error::bad_value || ec == http::error::bad_content_length ||
            ec == http::error::bad_transfer_encoding || ec == http::error::bad_line_ending)
            return refuse_bad_request();
        close();  // timeout, reset or a client that went away: nothing to answer
    }

    void close() {
        leave_reading();
        // What the request held goes back before the client sees the connection end.
        memory_.settle();
        // Before the client sees the connection end, so that its next connection finds the place.
        give_address_back();
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        stream_.close();
    }

    void give_address_back() {
        if (address_counted_) server_->give_address(address_);
        address_counted_ = false;
    }

    // Only on the shard's thread, as every handler of the connection.
    void leave_reading() {
        if (!registered_) return;
        registered_ = false;
        shard_.reading.erase(registration_);
        --server_->receiving_;
    }

    std::shared_ptr<Impl> server_;
    MemoryAccount memory_{server_->budget_};  // the body, and what the handler takes for it
    asio::ip::address address_;  // the client's
    bool address_counted_ = true;  // among the connections of its address
    Shard& shard_;
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::string raw_body_;  // a body without Content-Length, or a chunked one
    std::optional<ChunkedBodyReader> chunked_;
    std::size_t arrived_ = 0;  // bytes of the body on the wire so far
    std::chrono::steady_clock::time_point body_start_{};  // the end of the header
    std::chrono::steady_clock::time_point body_deadline_{};
    std::vector<char> chunk_;  // the piece of a raw body being read
    std::string reply_head_;
    std::string reply_body_;
    std::size_t sent_ = 0;  // bytes of the reply (head, then body) already sent
    bool head_ = false;
    bool refused_ = false;
    bool registered_ = true;
    Registrations::iterator registration_;
};

// With several shards the port is first bound by a socket of its own that does not share it: a
// port that another program (or another server) listens on fails here, as with one socket,
// rather than being shared with it; the shards' sockets then share the port among themselves.
void HttpServer::Impl::listen(const tcp::endpoint& requested, std::size_t shards) {
    const int queue = options_.backlog > 0 ? options_.backlog : system_listen_queue();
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
        throw Error("EBindError", "Could not listen on port " + std::to_string(options_.port) +
                                      ": " + ec.message());
    }
    port_ = endpoint.port();
}

void HttpServer::Impl::start() {
    beast::error_code ec;
    const auto address = asio::ip::make_address(options_.address, ec);
    if (ec) throw Error("EBindError", "Invalid listening address " + options_.address);
    std::size_t count = options_.io_threads;
    if (count == 0) count = std::max(1u, std::thread::hardware_concurrency());
    for (std::size_t i = 0; i < count; ++i) shards_.push_back(std::make_unique<Shard>());
    try {
        listen(tcp::endpoint(address, options_.port), count);
    } catch (...) {
        shards_.clear();
        throw;
    }
    max_connections_ = fit_descriptor_limit(options_.max_connections);
    started_ = true;
    for (auto& shard : shards_) {
        Shard* s = shard.get();
        asio::post(s->io, [self = shared_from_this(), s] { self->accept(*s); });
        s->thread = std::thread([s] { s->io.run(); });
    }
}

bool HttpServer::Impl::take_address(const asio::ip::address& address) {
    if (options_.max_connections_per_address == 0) return true;
    MutexLock lock(addresses_mutex_);
    std::size_t& count = addresses_[address];
    if (count >= options_.max_connections_per_address) return false;
    ++count;
    return true;
}

void HttpServer::Impl::give_address(const asio::ip::address& address) {
    if (options_.max_connections_per_address == 0) return;
    MutexLock lock(addresses_mutex_);
    const auto found = addresses_.find(address);
    if (found != addresses_.end() && --found->second == 0) addresses_.erase(found);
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
        shard.acceptor.accept(socket, ec);  // the socket does not block: the queue is looked at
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
        asio::ip::address address = socket.remote_endpoint(ec).address();
        if (ec || !take_address(address)) {
            turn_away(socket);
            connection_closed();
            continue;
        }
        std::make_shared<Connection>(shared_from_this(), shard, std::move(socket), std::move(address))->start();
        // After the handlers already queued, such as a read that brought a whole request: that
        // request is on its way to the workers by then, no longer among those still receiving.
        asio::post(shard.io, [self = shared_from_this(), &shard] { self->drop_oldest_receiving(shard); });
    }
    // More may be waiting: the shard's connections get their turn first.
    asio::post(shard.io, [self = shared_from_this(), &shard] { self->take_connections(shard); });
}

void HttpServer::Impl::drop_oldest_receiving(Shard& shard) {
    // A shard drops only when it holds more than its share of the bound: one that holds few never
    // drops a connection accepted a moment ago because the other shards hold many.
    const std::size_t share = std::max<std::size_t>(1, options_.max_receiving / shards_.size());
    if (receiving_.load() <= options_.max_receiving || shard.reading.size() <= share) return;
    // A connection whose bytes wait to be read is not the slow one: the shard is.
    for (const auto& registration : shard.reading)
        if (auto connection = registration.lock(); connection && connection->bytes_waiting() == 0)
            return connection->abort();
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
            std::vector<std::shared_ptr<Connection>> waiting;
            for (auto& weak : s->reading)
                if (auto connection = weak.lock()) waiting.push_back(std::move(connection));
            for (auto& connection : waiting) connection->abort();
            waiting.clear();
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
    workers_.join();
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
