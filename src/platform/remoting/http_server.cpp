#include "platform/remoting/http_server.hpp"

#include <utility>  // Boost 1.74 asio uses std::exchange without including it

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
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

    ~Connection() { server_->connection_closed(); }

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
                             self->dispatch(std::move(self->parser_->get().body()));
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
        asio::post(server_->workers_, [self = shared_from_this(), request = std::move(request)] {
            HttpResponse response;
            try {
                response = self->server_->handler_(request);
            } catch (...) {
                response = {500, "text/plain", "Internal server error"};
            }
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
    std::string raw_body_;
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
    if (!ec) acceptor_.listen(options_.backlog, ec);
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
