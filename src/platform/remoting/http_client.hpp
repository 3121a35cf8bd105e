#pragma once
// A synchronous HTTP client for the server's own calls to other services: one request per
// connection, every step bounded by the timeout.
#include <chrono>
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
};

// Sends the request and returns the reply whatever its status. A connection that can't be made,
// a timeout or a malformed reply fails with Error("EHttpClientError", <what happened>).
HttpResponse http_request(const HttpClientRequest& request);

}  // namespace zelvantas::remoting
