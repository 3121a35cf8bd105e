#include "platform/remoting/http_client.hpp"

#include <utility>  // Boost 1.74 asio uses std::exchange without including it

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "platform/system/error.hpp"

namespace zelvantas::remoting {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

HttpResponse http_request(const HttpClientRequest& request) {
    asio::io_context io;
    tcp::resolver resolver(io);
    beast::tcp_stream stream(io);
    beast::flat_buffer buffer;
    http::request<http::string_body> req{http::string_to_verb(request.method), request.target, 11};
    req.set(http::field::host, request.host);
    req.set(http::field::connection, "close");
    if (!request.content_type.empty()) req.set(http::field::content_type, request.content_type);
    req.body() = request.body;
    req.prepare_payload();
    http::response_parser<http::string_body> parser;
    parser.body_limit(request.max_response_body);
    parser.skip(req.method() == http::verb::head);  // a reply to HEAD announces a body it doesn't send

    beast::error_code result;
    const auto failed = [&](beast::error_code ec) {
        result = ec;
        stream.close();
    };
    const auto exchange = [&](beast::error_code ec2) {
        if (ec2) return failed(ec2);
        http::async_write(stream, req, [&](beast::error_code ec3, std::size_t) {
            if (ec3) return failed(ec3);
            http::async_read(stream, buffer, parser, [&](beast::error_code ec4, std::size_t) {
                if (ec4) return failed(ec4);
                beast::error_code ignored;
                stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
            });
        });
    };
    stream.expires_after(request.timeout);
    // A numeric address needs no resolver: asio resolves on a thread of its own, which each
    // request would otherwise start.
    beast::error_code not_numeric;
    const asio::ip::address address = asio::ip::make_address(request.host, not_numeric);
    if (!not_numeric) {
        stream.async_connect(tcp::endpoint(address, request.port), exchange);
    } else {
        resolver.async_resolve(request.host, std::to_string(request.port),
                               [&](beast::error_code ec, tcp::resolver::results_type endpoints) {
                                   if (ec) return failed(ec);
                                   stream.async_connect(endpoints, [&](beast::error_code ec2, const tcp::endpoint&) {
                                       exchange(ec2);
                                   });
                               });
    }
    // Cancelling from another thread: the stream is closed on the request's own thread.
    const std::stop_callback on_stop(request.stop, [&] {
        asio::post(io, [&] {
            resolver.cancel();
            stream.close();
        });
    });
    // The stream's own expiry covers connect, write and read; this bounds name resolution too.
    io.run_for(request.timeout + std::chrono::seconds(1));
    if (!io.stopped()) {
        resolver.cancel();
        stream.close();
        io.run();
        if (!result) result = beast::error::timeout;
    }
    if (result) {
        const std::string what = request.stop.stop_requested() ? "cancelled"
                                 : result == beast::error::timeout ? "timed out"
                                                                    : result.message();
        throw Error("EHttpClientError", "HTTP request to " + request.host + ":" +
                                            std::to_string(request.port) + request.target +
                                            " failed: " + what);
    }
    const auto& res = parser.get();
    HttpResponse response;
    response.status = res.result_int();
    if (auto it = res.find(http::field::content_type); it != res.end())
        response.content_type = std::string(it->value());
    response.body = res.body();
    return response;
}

}  // namespace zelvantas::remoting
