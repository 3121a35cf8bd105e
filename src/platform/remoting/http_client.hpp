#pragma once
// A synchronous HTTP client for the server's own calls to other services: one request per
// connection, every step bounded by the timeout.
#include <chrono>
#include <stop_token>
#include <string>

#include "platform/remoting/http_server.hpp"

namespace zelvantas::remoting {

struct HttpClientRequest {
    std::string host;
    unsigned short port = 80;
    std::string target = "/";
    std::string method = "POST";
    std::string content_type;
    std::string body;
    std::chrono::milliseconds timeout{30'000};
    std::size_t max_response_body = 64u << 20;
    // A stop requested here drops the connection and fails the request as cancelled.
    std::stop_token stop;
};

// Sends the request and returns the reply whatever its status. A connection that can't be made,
// a timeout, a malformed reply or a requested stop fails with Error("EHttpClientError", <what
// happened>). Requests on different threads share nothing.
HttpResponse http_request(const HttpClientRequest& request);

}  // namespace zelvantas::remoting
