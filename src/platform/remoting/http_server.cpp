#include "platform/remoting/http_server.hpp"

#include <utility>  // Boost 1.74 asio uses std::exchange without including it

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <functional>
#include <list>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/system/error.hpp"

namespace zelvantas::remoting {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr std::size_t kMaxHeader = 64 * 1024;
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

}  // namespace

class HttpServer::Impl : public std::enable_shared_from_this<HttpServer::Impl> {
public:
    Impl(HttpServerOptions options, HttpHandler handler)
        : options_(std::move(options)),
          handler_(std::move(handler)),
          acceptor_(asio::make_strand(io_)),
          retry_(acceptor_.get_executor()),
          workers_(options_.worker_threads) {}

    void start();
    void stop();
    unsigned short port() const { return port_; }

    // Counts `bytes` more of request bodies held in memory; false, counting nothing, when they do
    // not fit in the budget.
    bool take_body_budget(std::size_t bytes);
    void give_body_budget(std::size_t bytes);

    class Connection;

private:
    friend class Connection;

    void accept();
    void connection_closed();

    HttpServerOptions options_;
    HttpHandler handler_;
    asio::io_context io_;
    tcp::acceptor acceptor_;  // on a strand: accepts, pauses and the close at stop() take turns
    asio::steady_timer retry_;
    asio::thread_pool workers_;
    std::vector<std::thread> io_threads_;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
    unsigned short port_ = 0;
    std::size_t max_connections_ = 0;  // the option, as far as the descriptor limit allows
    std::atomic<std::size_t> bodies_held_{0};  // bytes of request bodies taken from the budget

    std::mutex mutex_;  // guards the members below
    std::condition_variable idle_;
    std::size_t active_ = 0;
    bool accept_paused_ = false;
    bool stopping_ = false;
    std::list<std::weak_ptr<Connection>> reading_;  // connections still receiving their request
};

class HttpServer::Impl::Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(std::shared_ptr<Impl> server, tcp::socket socket)
        : server_(std::move(server)), stream_(std::move(socket)) {}

    ~Connection() {
        give_budget_back();
        server_->connection_closed();
    }

    void start(std::list<std::weak_ptr<Connection>>::iterator registration) {
        registration_ = registration;
        parser_.emplace();
        parser_->header_limit(kMaxHeader);
        parser_->body_limit(server_->options_.max_body);
        stream_.expires_after(server_->options_.read_timeout);
        http::async_read_header(stream_, buffer_, *parser_,
                                [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                    self->on_header(ec);
                                });
    }

    // Called by stop() for connections that have not delivered their request yet.
    void abort() {
        asio::post(stream_.get_executor(), [self = shared_from_this()] {
            beast::error_code ignored;
            self->stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
            self->stream_.close();
        });
    }

private:
    void on_header(beast::error_code ec) {
        if (ec) return fail(ec);
        // An announced body is counted whole before it comes: the parser makes room for all of it.
        if (const auto length = parser_->content_length(); length && !take_budget(*length)) return refuse_busy();
        if (parser_->chunked()) {
            // Chunks are kept here, so that each one is counted before it is kept.
            chunk_body_ = [this](std::uint64_t, beast::string_view data, beast::error_code& chunk_ec) {
                if (raw_body_.size() + data.size() > server_->options_.max_body) {
                    chunk_ec = http::error::body_limit;
                    return std::size_t{0};
                }
                if (!take_budget(data.size())) {
                    over_budget_ = true;
                    chunk_ec = asio::error::no_buffer_space;
                    return std::size_t{0};
                }
                raw_body_.append(data.data(), data.size());
                return data.size();
            };
            parser_->on_chunk_body(chunk_body_);
        }
        const auto& req = parser_->get();
        // Without Content-Length or chunked encoding a POST body runs until the client closes
        // its side of the connection.
        if (req.method() == http::verb::post && !parser_->content_length() && !parser_->chunked()) {
            raw_body_.assign(static_cast<const char*>(buffer_.data().data()), buffer_.size());
            buffer_.consume(buffer_.size());
            if (raw_body_.size() > server_->options_.max_body) return refuse_too_large();
            return read_until_close();
        }
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code ec2, std::size_t) {
                             if (ec2) return self->fail(ec2);
                             self->dispatch(std::move(self->parser_->chunked() ? self->raw_body_
                                                                               : self->parser_->get().body()));
                         });
    }

    void read_until_close() {
        chunk_.resize(64 * 1024);
        stream_.async_read_some(asio::buffer(chunk_), [self = shared_from_this()](
                                                          beast::error_code ec, std::size_t n) {
            // Checked before the bytes are kept, into a buffer sized for the limit at once (its
            // pages are taken only as the body fills them): growing by doubling would take up
            // to twice the limit.
            std::string& body = self->raw_body_;
            const std::size_t limit = self->server_->options_.max_body;
            if (body.size() + n > limit) return self->refuse_too_large();
            if (!self->take_budget(n)) return self->refuse_busy();
            if (body.capacity() < limit) body.reserve(limit);
            body.append(self->chunk_.data(), n);
            if (ec == asio::error::eof) return self->dispatch(std::move(self->raw_body_));
            if (ec) return self->fail(ec);
            self->read_until_close();
        });
    }

    void dispatch(std::string body) {
        leave_reading();
        stream_.expires_never();
        HttpRequest request{std::string(parser_->get().method_string()),
                            std::string(parser_->get().target()), std::move(body)};
        head_ = parser_->get().method() == http::verb::head;
        asio::post(server_->workers_, [self = shared_from_this(), request = std::move(request)]() mutable {
            HttpResponse response;
            try {
                response = self->server_->handler_(request);
            } catch (...) {
                response = {500, "text/plain", "Internal server error"};
            }
            // The body is freed before its bytes go back to the budget.
            std::string().swap(request.body);
            self->give_budget_back();
            asio::post(self->stream_.get_executor(),
                       [self, response = std::move(response)]() mutable {
                           self->write(std::move(response));
                       });
        });
    }

    void write(HttpResponse response) {
        if (response.drop) return close();
        auto res = std::make_shared<http::response<http::string_body>>();
        res->version(11);
        res->result(response.status);
        res->keep_alive(false);
        res->set(http::field::server, "ServerZelvantas");
        if (!response.content_type.empty()) res->set(http::field::content_type, response.content_type);
        const std::size_t length = response.body.size();
        if (!head_) res->body() = std::move(response.body);
        res->content_length(length);
        stream_.expires_after(server_->options_.write_timeout);
        http::async_write(stream_, *res, [self = shared_from_this(), res](beast::error_code ec, std::size_t) {
            if (!ec && self->refused_) return self->linger();
            self->close();
        });
    }

    // Answers a request that is not read to its end. The connection stays among those still
    // receiving, so stop() cuts it short.
    void refuse(HttpResponse response) {
        refused_ = true;
        write(std::move(response));
    }

    void refuse_too_large() { refuse({413, "text/plain", "Request body too large"}); }

    // The bodies held at once would go beyond the budget: this one is refused, what arrived of it
    // freed, and the rest read and discarded as for a body over the limit.
    void refuse_busy() {
        std::string().swap(raw_body_);
        give_budget_back();
        refuse({503, "text/plain", "Server busy: too many request bodies at once"});
    }

    bool take_budget(std::size_t bytes) {
        if (!server_->take_body_budget(bytes)) return false;
        budget_taken_ += bytes;
        return true;
    }

    void give_budget_back() {
        server_->give_body_budget(budget_taken_);
        budget_taken_ = 0;
    }

    void linger() {
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        stream_.expires_after(kLinger);
        chunk_.resize(64 * 1024);
        discard();
    }

    void discard() {
        stream_.async_read_some(asio::buffer(chunk_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) return self->close();  // the client is done, or the time is up
            self->discard();
        });
    }

    void fail(beast::error_code ec) {
        if (over_budget_) return refuse_busy();
        if (ec == http::error::body_limit) return refuse_too_large();
        if (ec == http::error::header_limit) return refuse({431, "text/plain", "Request header too large"});
        if (ec == http::error::bad_method || ec == http::error::bad_target ||
            ec == http::error::bad_version || ec == http::error::bad_field ||
            ec == http::error::bad_value || ec == http::error::bad_content_length ||
            ec == http::error::bad_chunk || ec == http::error::bad_line_ending)
            return refuse({400, "text/plain", "Bad request"});
        close();  // timeout, reset or a client that went away: nothing to answer
    }

    void close() {
        leave_reading();
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        stream_.close();
    }

    void leave_reading() {
        std::lock_guard lock(server_->mutex_);
        if (registered_) server_->reading_.erase(registration_);
        registered_ = false;
    }

    std::shared_ptr<Impl> server_;
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::string raw_body_;  // a body without Content-Length, or a chunked one
    std::function<std::size_t(std::uint64_t, beast::string_view, beast::error_code&)> chunk_body_;
    std::size_t budget_taken_ = 0;  // bytes of this request's body counted in the budget
    bool over_budget_ = false;
    std::vector<char> chunk_;
    bool head_ = false;
    bool refused_ = false;
    bool registered_ = true;
    std::list<std::weak_ptr<Connection>>::iterator registration_;
};

void HttpServer::Impl::start() {
    beast::error_code ec;
    const auto address = asio::ip::make_address(options_.address, ec);
    if (ec) throw Error("EBindError", "Invalid listening address " + options_.address);
    const tcp::endpoint endpoint(address, options_.port);
    acceptor_.open(endpoint.protocol(), ec);
    if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor_.bind(endpoint, ec);
    if (!ec) acceptor_.listen(options_.backlog > 0 ? options_.backlog : system_listen_queue(), ec);
    if (ec) {
        beast::error_code ignored;
        acceptor_.close(ignored);
        throw Error("EBindError", "Could not listen on port " + std::to_string(options_.port) +
                                      ": " + ec.message());
    }
    port_ = acceptor_.local_endpoint().port();
    max_connections_ = fit_descriptor_limit(options_.max_connections);
    work_.emplace(io_.get_executor());
    accept();
    for (std::size_t i = 0; i < std::max<std::size_t>(1, options_.io_threads); ++i)
        io_threads_.emplace_back([this] { io_.run(); });
}

bool HttpServer::Impl::take_body_budget(std::size_t bytes) {
    std::size_t held = bodies_held_.load();
    do {
        if (bytes > options_.body_budget - std::min(held, options_.body_budget)) return false;
    } while (!bodies_held_.compare_exchange_weak(held, held + bytes));
    return true;
}

void HttpServer::Impl::give_body_budget(std::size_t bytes) {
    if (bytes != 0) bodies_held_.fetch_sub(bytes);
}

void HttpServer::Impl::accept() {
    acceptor_.async_accept(asio::make_strand(io_), [self = shared_from_this()](
                                                        beast::error_code ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted) return;
        if (!ec) {
            std::shared_ptr<Connection> connection;
            std::list<std::weak_ptr<Connection>>::iterator registration;
            {
                std::lock_guard lock(self->mutex_);
                if (self->stopping_) return;
                ++self->active_;
                connection = std::make_shared<Connection>(self, std::move(socket));
                registration = self->reading_.insert(self->reading_.end(), connection);
            }
            connection->start(registration);
            // The connection may finish before this reference goes: its destructor takes the
            // mutex, so the reference must go while the mutex is free.
        }
        {
            std::lock_guard lock(self->mutex_);
            if (self->stopping_) return;
            if (self->active_ >= self->max_connections_) {
                self->accept_paused_ = true;  // resumed by connection_closed()
                return;
            }
        }
        if (!ec) return self->accept();
        // Out of descriptors or memory: trying again at once would only spin.
        self->retry_.expires_after(kAcceptRetry);
        self->retry_.async_wait([self](beast::error_code wait_ec) {
            if (!wait_ec) self->accept();
        });
    });
}

void HttpServer::Impl::connection_closed() {
    std::unique_lock lock(mutex_);
    --active_;
    if (active_ == 0) idle_.notify_all();
    if (accept_paused_ && !stopping_) {
        accept_paused_ = false;
        lock.unlock();
        asio::post(acceptor_.get_executor(), [self = shared_from_this()] { self->accept(); });
    }
}

void HttpServer::Impl::stop() {
    std::vector<std::shared_ptr<Connection>> waiting;
    {
        std::lock_guard lock(mutex_);
        if (stopping_ || !work_) return;
        stopping_ = true;
        for (auto& weak : reading_)
            if (auto connection = weak.lock()) waiting.push_back(std::move(connection));
    }
    // Closed before stop() goes on: a client that connects afterwards is refused instead of
    // waiting in the listen queue of a socket that nobody accepts from any more.
    std::promise<void> closed;
    asio::post(acceptor_.get_executor(), [self = shared_from_this(), &closed] {
        beast::error_code ignored;
        self->acceptor_.close(ignored);
        self->retry_.cancel();
        closed.set_value();
    });
    closed.get_future().wait();
    for (auto& connection : waiting) connection->abort();
    waiting.clear();
    {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] { return active_ == 0; });
    }
    work_.reset();
    io_.stop();
    for (auto& thread : io_threads_) thread.join();
    io_threads_.clear();
    workers_.join();
}

HttpServer::HttpServer(HttpServerOptions options, HttpHandler handler)
    : impl_(std::make_shared<Impl>(std::move(options), std::move(handler))) {}

HttpServer::~HttpServer() { stop(); }

void HttpServer::start() { impl_->start(); }
unsigned short HttpServer::port() const { return impl_->port(); }
void HttpServer::stop() { impl_->stop(); }

}  // namespace zelvantas::remoting
