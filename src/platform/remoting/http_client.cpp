#include "platform/remoting/http_client.hpp"

#include <utility>  // Boost 1.74 asio uses std::exchange without including it

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <openssl/ssl.h>

#include "platform/remoting/tls_client_context.hpp"
#include "platform/system/error.hpp"
#include "platform/system/text.hpp"
#include "platform/system/writer_mark.hpp"

namespace zelvantas::remoting {

namespace asio = boost::asio;
namespace ssl = asio::ssl;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// The loop kept by the calling thread's HttpClientThreadLoop, when it has one (empty until its
// first request).
thread_local std::unique_ptr<asio::io_context>* kept_loop = nullptr;

// The event loop one request runs on: the thread's kept one, or one of its own. Declared before
// the request's stream, so that it outlives it: a stream closed with operations pending leaves
// their handlers in the loop.
class RequestLoop {
public:
    RequestLoop() : kept_(kept_loop) {
        if (!kept_) {
            io_ = &own_.emplace();
            return;
        }
        if (!*kept_) *kept_ = std::make_unique<asio::io_context>();
        io_ = kept_->get();
        io_->restart();  // the previous request's run ended with the loop out of work
    }
    // Until the request has seen its run through (`emptied`), the loop may hold handlers pointing
    // into the request's frame: the kept loop is dropped with them, as a loop of its own would be.
    ~RequestLoop() {
        if (kept_ && !emptied_) kept_->reset();
    }
    RequestLoop(const RequestLoop&) = delete;
    RequestLoop& operator=(const RequestLoop&) = delete;

    asio::io_context& io() { return *io_; }
    // Nothing of the request is left in the loop.
    void emptied() { emptied_ = true; }

private:
    std::unique_ptr<asio::io_context>* kept_;
    std::optional<asio::io_context> own_;
    asio::io_context* io_ = nullptr;
    bool emptied_ = false;
};

// The caller of the operation is told what went wrong; where the request went is for the log.
[[noreturn]] void fail(const HttpClientRequest& request, const std::string& what,
                       RequestOutcome outcome = RequestOutcome::not_sent) {
    throw HttpClientError("HTTP request failed: " + what, outcome,
                          "HTTP request to " + request.host + ":" + std::to_string(request.port) + request.target +
                              " failed: " + what);
}

// One exchange on `stream`, whose lowest layer is a beast::tcp_stream. `handshake` runs after the
// connection is made (TLS) and calls its continuation when done.
template <class Stream, class Handshake>
HttpClientResponse exchange(const HttpClientRequest& request, RequestLoop& loop, Stream& stream,
                            Handshake handshake) {
    asio::io_context& io = loop.io();
    beast::tcp_stream& tcp_layer = beast::get_lowest_layer(stream);
    tcp::resolver resolver(io);
    beast::flat_buffer buffer;
    http::request<http::string_body> req{http::string_to_verb(request.method), request.target, 11};
    req.set(http::field::host, request.host);
    req.set(http::field::connection, "close");
    if (!request.content_type.empty()) req.set(http::field::content_type, request.content_type);
    for (const auto& [name, value] : request.headers) req.insert(name, value);
    req.body() = request.body;
    req.prepare_payload();
    http::response_parser<http::string_body> parser;
    parser.body_limit(request.max_response_body);
    parser.skip(req.method() == http::verb::head);  // a reply to HEAD announces a body it doesn't send

    beast::error_code result;
    RequestOutcome outcome = RequestOutcome::not_sent;
    const auto failed = [&](beast::error_code ec) {
        result = ec;
        tcp_layer.close();
    };
    const auto send = [&] {
        // From here on bytes of the request may leave: the peer may have the whole of it even when
        // the write fails.
        outcome = RequestOutcome::sent_without_answer;
        http::async_write(stream, req, [&](beast::error_code ec3, std::size_t) {
            if (ec3) return failed(ec3);
            http::async_read(stream, buffer, parser, [&](beast::error_code ec4, std::size_t) {
                if (ec4) return failed(ec4);
                beast::error_code ignored;
                tcp_layer.socket().shutdown(tcp::socket::shutdown_both, ignored);
            });
        });
    };
    const auto connected = [&](beast::error_code ec2) {
        if (ec2) return failed(ec2);
        handshake([&](beast::error_code ec) {
            if (ec) return failed(ec);
            send();
        });
    };
    tcp_layer.expires_after(request.timeout);
    // A numeric address needs no resolver: asio resolves on a thread of its own, which each
    // request would otherwise start.
    beast::error_code not_numeric;
    const asio::ip::address address = asio::ip::make_address(request.host, not_numeric);
    if (!not_numeric) {
        tcp_layer.async_connect(tcp::endpoint(address, request.port), connected);
    } else {
        resolver.async_resolve(request.host, std::to_string(request.port),
                               [&](beast::error_code ec, tcp::resolver::results_type endpoints) {
                                   if (ec) return failed(ec);
                                   tcp_layer.async_connect(endpoints,
                                                           [&](beast::error_code ec2, const tcp::endpoint&) {
                                                               connected(ec2);
                                                           });
                               });
    }
    {
        // Cancelling from another thread: the stream is closed on the request's own thread.
        const std::stop_callback on_stop(request.stop, [&] {
            asio::post(io, [&] {
                resolver.cancel();
                tcp_layer.close();
            });
        });
        // The stream's own expiry covers connect, handshake, write and read; this bounds name
        // resolution too.
        io.run_for(request.timeout + std::chrono::seconds(1));
        if (!io.stopped()) {
            resolver.cancel();
            tcp_layer.close();
            io.run();
            if (!result) result = beast::error::timeout;
        }
    }
    // A stop requested as the run ended posted its close after it: it runs here, while the
    // stream and the resolver are still there.
    io.restart();
    io.poll();
    loop.emptied();
    if (result) {
        fail(request,
             request.stop.stop_requested()    ? "cancelled"
             : result == beast::error::timeout ? "timed out"
                                               : result.message(),
             outcome);
    }
    const auto& res = parser.get();
    HttpClientResponse response;
    response.status = res.result_int();
    for (const auto& field : res) response.headers.emplace_back(field.name_string(), field.value());
    response.body = res.body();
    return response;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

void append_encoded(std::string& out, std::string_view bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
            byte == '-' || byte == '.' || byte == '_' || byte == '~') {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        }
    }
}

std::string decode_component(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        const int high = i + 1 < text.size() ? hex_digit(text[i + 1]) : -1;
        const int low = i + 2 < text.size() ? hex_digit(text[i + 2]) : -1;
        if (high < 0 || low < 0)
            throw Error("EConvertError", "Invalid escape in form text at position " + std::to_string(i + 1));
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

}  // namespace

std::optional<std::string> HttpClientResponse::header(std::string_view name) const {
    return find_header(headers, name);
}

Url parse_url(std::string_view text) {
    const auto invalid = [&]() -> Url { throw Error("EHttpClientError", "Invalid URL: " + std::string(text)); };
    Url url;
    const std::size_t scheme_end = text.find("://");
    if (scheme_end == std::string_view::npos) return invalid();
    url.scheme = text::to_lower_ascii(text.substr(0, scheme_end));
    if (url.scheme == "https") url.port = 443;
    else if (url.scheme != "http") return invalid();
    std::string_view rest = text.substr(scheme_end + 3);
    const std::size_t path_start = rest.find_first_of("/?");
    std::string_view authority = rest.substr(0, path_start);
    if (path_start != std::string_view::npos) {
        url.target = std::string(rest.substr(path_start));
        if (url.target.front() == '?') url.target.insert(0, "/");
    }
    if (authority.find('@') != std::string_view::npos) return invalid();
    std::string_view host = authority;
    if (!authority.empty() && authority.front() == '[') {  // [IPv6]:port
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return invalid();
        host = authority.substr(1, close - 1);
        authority.remove_prefix(close + 1);
        if (!authority.empty() && authority.front() != ':') return invalid();
    } else {
        const std::size_t colon = authority.rfind(':');
        host = authority.substr(0, colon);
        authority = colon == std::string_view::npos ? std::string_view() : authority.substr(colon);
    }
    if (!authority.empty()) {  // ":port"
        const std::string_view digits = authority.substr(1);
        if (digits.empty() || digits.size() > 5) return invalid();
        unsigned value = 0;
        for (const char c : digits) {
            if (c < '0' || c > '9') return invalid();
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        if (value == 0 || value > 65535) return invalid();
        url.port = static_cast<unsigned short>(value);
    }
    if (host.empty()) return invalid();
    url.host = std::string(host);
    return url;
}

HttpClientRequest request_to(const Url& url, std::string method) {
    HttpClientRequest request;
    request.host = url.host;
    request.port = url.port;
    request.target = url.target;
    request.method = std::move(method);
    request.https = url.scheme == "https";
    return request;
}

HttpClientResponse http_exchange(const HttpClientRequest& request) {
    writer_mark::refuse_wait("another service");
    if (!request.https) {
        RequestLoop loop;
        beast::tcp_stream stream(loop.io());
        return exchange(request, loop, stream, [](auto&& done) { done(beast::error_code{}); });
    }
    beast::error_code ec;
    // Held to the request's end, past its stream: the context may be replaced meanwhile.
    const std::shared_ptr<ssl::context> context = tls_client_context(request.ca_file, ec);
    if (ec) fail(request, "certificates not loaded: " + ec.message());
    RequestLoop loop;
    beast::ssl_stream<beast::tcp_stream> stream(loop.io(), *context);
    stream.set_verify_callback(ssl::host_name_verification(request.host));
    // Server name indication: hosts behind one address pick their certificate by it.
    if (!SSL_set_tlsext_host_name(stream.native_handle(), request.host.c_str()))
        fail(request, "server name not set");
    return exchange(request, loop, stream, [&](auto&& done) {
        stream.async_handshake(ssl::stream_base::client, [done](beast::error_code error) mutable { done(error); });
    });
}

HttpClientThreadLoop::HttpClientThreadLoop() : previous_(std::exchange(kept_loop, &loop_)) {}

HttpClientThreadLoop::~HttpClientThreadLoop() { kept_loop = previous_; }

RequestOutcome outcome_of(const std::exception& failure) {
    const auto* http = dynamic_cast<const HttpClientError*>(&failure);
    return http != nullptr ? http->outcome() : RequestOutcome::not_sent;
}

RequestOutcome outcome_of_status(unsigned status) {
    return status >= 500 ? RequestOutcome::sent_without_answer : RequestOutcome::answered;
}

HttpResponse http_request(const HttpClientRequest& request) {
    HttpClientResponse reply = http_exchange(request);
    HttpResponse response;
    response.status = reply.status;
    response.content_type = reply.header("Content-Type").value_or(std::string());
    response.body = std::move(reply.body);
    return response;
}

std::string form_encode(const std::vector<FormField>& fields) {
    std::string body;
    for (const FormField& field : fields) {
        if (!body.empty()) body += '&';
        append_encoded(body, field.name);
        if (field.value) {
            body += '=';
            append_encoded(body, *field.value);
        }
    }
    return body;
}

std::vector<FormField> form_decode(std::string_view body) {
    std::vector<FormField> fields;
    if (body.empty()) return fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = body.find('&', start);
        const std::string_view item = body.substr(start, end == std::string_view::npos ? end : end - start);
        const std::size_t equals = item.find('=');
        FormField field;
        field.name = decode_component(item.substr(0, equals));
        if (equals != std::string_view::npos) field.value = decode_component(item.substr(equals + 1));
        fields.push_back(std::move(field));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return fields;
}

}  // namespace zelvantas::remoting
