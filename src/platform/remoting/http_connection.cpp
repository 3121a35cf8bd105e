#include "platform/remoting/http_connection.hpp"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <sys/socket.h>
#include <sys/uio.h>

#include <cerrno>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "platform/remoting/request_framing.hpp"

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
// After refusing a request whose body is still coming, the server reads and discards it this
// long, so that a client that sends the whole body before reading gets the refusal rather than
// a reset connection.
constexpr std::chrono::seconds kLinger{5};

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

class Connection final : public ReceivingConnection, public std::enable_shared_from_this<Connection> {
public:
    Connection(std::shared_ptr<HttpServerCore> server, ShardConnections& shard, tcp::socket socket,
               asio::ip::address address)
        : server_(std::move(server)), address_(std::move(address)), shard_(shard), stream_(std::move(socket)) {}

    ~Connection() {
        memory_.settle();
        give_address_back();
        server_->connection_closed();
    }

    void start() {
        accepted_ = std::chrono::steady_clock::now();
        receiving_ = shard_.receiving.enter(weak_from_this());
        parser_.emplace();
        parser_->header_limit(kMaxHeader);
        parser_->body_limit(server_->options.max_body);
        stream_.expires_after(server_->options.header_timeout);
        http::async_read_header(stream_, buffer_, *parser_,
                                [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                    self->on_header(ec);
                                });
    }

    std::size_t bytes_waiting() override {
        beast::error_code ec;
        return stream_.socket().available(ec);
    }

    ReceivingStage stage(std::chrono::steady_clock::time_point now) override {
        return receiving_stage(server_->options, accepted_, body_start_, now, arrived_);
    }

    // Called on the shard's thread for connections that have not delivered their request yet:
    // by stop(), and to make room for a new one.
    void abort() override {
        leave_reading();
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream_.close();
    }

private:
    void on_header(beast::error_code ec) {
        if (ec) return fail(ec);
        body_start_ = std::chrono::steady_clock::now();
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
            chunked_.emplace(server_->options.max_body);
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
        const std::size_t limit = server_->options.max_body;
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
        stream_.expires_at(body_deadline(server_->options, body_start_, std::chrono::steady_clock::now(), arrived_));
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
        if (server_->quick && server_->quick(request)) {
            HttpResponse response = answer(request);
            if (!send_at_once(response)) send_rest();
            return;
        }
        server_->workers.post([self = shared_from_this(), request = std::move(request)]() mutable {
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
            response = server_->handler(request);
        } catch (const std::exception& e) {
            response = failed(e.what());
        } catch (...) {
            response = failed("an exception that is not a std::exception");
        }
        // The body is freed before its bytes (and what the handler took) go back to the budget.
        std::string().swap(request.body);
        memory_.settle();
        return response;
    }

    HttpResponse failed(std::string_view cause) const {
        if (server_->options.handler_failed) server_->options.handler_failed(cause);
        return {500, "text/plain", "Internal server error"};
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
        stream_.expires_after(server_->options.write_timeout);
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
        // Closed without a shutdown first: closing sends the end of the reply all the same, and a
        // shutdown of a socket still watched by the shard's loop wakes that loop for nothing.
        stream_.close();
    }

    void give_address_back() {
        if (address_counted_) server_->addresses.give(address_);
        address_counted_ = false;
    }

    // Only on the shard's thread, as every handler of the connection.
    void leave_reading() {
        if (!receiving_) return;
        shard_.receiving.leave(*receiving_);
        receiving_.reset();
    }

    std::shared_ptr<HttpServerCore> server_;
    MemoryAccount memory_{server_->budget};  // the body, and what the handler takes for it
    asio::ip::address address_;  // the client's
    bool address_counted_ = true;  // among the connections of its address
    ShardConnections& shard_;
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::string raw_body_;  // a body without Content-Length, or a chunked one
    std::optional<ChunkedBodyReader> chunked_;
    std::size_t arrived_ = 0;  // bytes of the body on the wire so far
    std::chrono::steady_clock::time_point accepted_{};
    std::chrono::steady_clock::time_point body_start_{};  // the end of the header
    std::vector<char> chunk_;  // the piece of a raw body being read
    std::string reply_head_;
    std::string reply_body_;
    std::size_t sent_ = 0;  // bytes of the reply (head, then body) already sent
    bool head_ = false;
    bool refused_ = false;
    std::optional<ReceivingList::Place> receiving_;  // while it is still receiving its request
};

}  // namespace

void serve_connection(std::shared_ptr<HttpServerCore> server, ShardConnections& shard, tcp::socket socket,
                      asio::ip::address address) {
    std::make_shared<Connection>(std::move(server), shard, std::move(socket), std::move(address))->start();
}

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

}  // namespace zelvantas::remoting
