#pragma once
// A synchronous HTTP client for the server's own calls to other services: one request per
// connection, every step bounded by the request's timeout, plain HTTP or HTTPS (the peer checked
// against the system's certificate store or a file of our own), redirects never followed. Also
// the ordered form encoding of the bodies the bank and the card gateways take.
#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/remoting/http_server.hpp"
#include "platform/remoting/request_outcome.hpp"
#include "platform/system/error.hpp"

namespace boost::asio {
class io_context;
}

namespace zelvantas::remoting {

struct HttpClientRequest {
    std::string host;
    unsigned short port = 80;
    std::string target = "/";
    std::string method = "POST";
    std::string content_type;
    std::string body;
    // Further request headers, sent in this order.
    std::vector<std::pair<std::string, std::string>> headers;
    std::chrono::milliseconds timeout{30'000};
    std::size_t max_response_body = 64u << 20;
    // HTTPS: the peer's certificate chain and host name are checked against `ca_file` (a PEM
    // file of trusted certificates) or, when it is empty, against the system's store.
    bool https = false;
    std::string ca_file;
    // A stop requested here drops the connection and fails the request as cancelled.
    std::stop_token stop;
};

struct HttpClientResponse {
    unsigned status = 0;
    // Every header of the reply in the order received.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The first header of that name (ASCII letter case ignored), when there is one.
    std::optional<std::string> header(std::string_view name) const;
};

// An absolute "http://" or "https://" address split into its parts (the scheme in lower case,
// the port 80 or 443 unless given, the target "/" when the address has no path).
struct Url {
    std::string scheme;
    std::string host;
    unsigned short port = 80;
    std::string target = "/";
};
// Fails with Error("EHttpClientError", "Invalid URL: <text>") for anything else.
Url parse_url(std::string_view text);
// A request of `method` to the address.
HttpClientRequest request_to(const Url& url, std::string method = "POST");

// The failure of an exchange (kind "EHttpClientError") and what became of its request: sent
// without answer when any of it may have left (a write cut short, a timeout or a dropped
// connection while waiting for the reply): the peer may then have acted on it; not sent before
// that (no connection, a failed handshake); answered when the peer refused it.
class HttpClientError : public Error {
public:
    HttpClientError(const std::string& message, RequestOutcome outcome, std::string detail = {})
        : Error("EHttpClientError", message, std::move(detail)), outcome_(outcome) {}
    RequestOutcome outcome() const noexcept { return outcome_; }

private:
    RequestOutcome outcome_;
};

// What became of the request of a call that failed with `failure`: an HttpClientError's outcome;
// not sent for any other failure.
RequestOutcome outcome_of(const std::exception& failure);

// What became of a request whose reply, of status `status`, its caller takes for a failure: a
// server error (500 or above) may come after the peer acted on it, so sent without answer; any
// other status is the peer's refusal, answered.
RequestOutcome outcome_of_status(unsigned status);

// Sends the request and returns the reply whatever its status (a redirect is returned as it is).
// A connection that can't be made, a peer that fails the certificate check, a timeout, a
// malformed reply or a requested stop fails with HttpClientError("HTTP request failed: <what
// happened>"), where the request went in the error's detail.
// Requests on different threads share only the TLS settings kept for their source of trusted
// certificates (tls_client_context.hpp).
HttpClientResponse http_exchange(const HttpClientRequest& request);
// The same with the reply in the server's form (status, content type, body).
HttpResponse http_request(const HttpClientRequest& request);

// While it lives, the requests of the thread that made it run on one event loop kept for them,
// made at the first of them; without it each request makes and closes a loop of its own (an epoll
// instance, an eventfd and a timer descriptor: 11 of a plain request's 27 system calls). Each
// request still runs the loop to the end of its own work, so the next finds nothing of it there,
// and one whose run was cut short by an exception takes the loop with it. It ends on the thread
// that made it, and that thread does not fork while it lives: the child would share the loop's
// epoll instance with the parent.
class HttpClientThreadLoop {
public:
    HttpClientThreadLoop();
    ~HttpClientThreadLoop();
    HttpClientThreadLoop(const HttpClientThreadLoop&) = delete;
    HttpClientThreadLoop& operator=(const HttpClientThreadLoop&) = delete;

private:
    std::unique_ptr<boost::asio::io_context> loop_;
    std::unique_ptr<boost::asio::io_context>* previous_;
};

// One field of a form body; a field without value is written as the bare name.
struct FormField {
    std::string name;
    std::optional<std::string> value;
};
// The fields in the given order as name=value joined by "&", each byte outside A-Z a-z 0-9 and
// "-._~" written %XX (upper-case hexadecimal). Names and values are taken as bytes.
std::string form_encode(const std::vector<FormField>& fields);
// The reverse: "&"-separated fields, "%XX" decoded ("+" stays a plus). An empty text has no
// field. A "%" not followed by two hexadecimal digits fails with Error("EConvertError", ...).
std::vector<FormField> form_decode(std::string_view body);

}  // namespace zelvantas::remoting
