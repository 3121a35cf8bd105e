/*
 * Turns one dispatched message into one HTTP POST through http_request and sorts the reply by
 * status and body: a body the caller can read is returned, anything else is thrown as
 * HttpClientError. Calls share only the options, which dispatch reads and never changes.
 */
#include "platform/remoting/http_client_channel.hpp"

#include <utility>

#include "platform/remoting/http_client.hpp"
#include "platform/remoting/message.hpp"
#include "platform/system/error.hpp"

namespace zelvantas::remoting {
namespace {

constexpr std::size_t kBodyExcerpt = 200;

bool is_error_message(const std::string& body) {
    // The length is tested first, so an empty or short body is turned down before its seventh byte
    // is read.
    return body.size() >= kHeaderSize && body.starts_with(kSignature) &&
           static_cast<MessageKind>(body[6]) == MessageKind::error;
}

// The start of a reply body as printable text, for the error message.
std::string excerpt(std::string_view body) {
    std::string out;
    for (char c : body.substr(0, kBodyExcerpt)) {
        // Unsigned, so that bytes from 128 up fail the range test whether or not char is signed: a
        // two-byte UTF-8 letter becomes "..".
        const auto b = static_cast<unsigned char>(c);
        out.push_back(b >= 32 && b < 127 ? c : '.');
    }
    return out;
}

}  // namespace

HttpClientChannel::HttpClientChannel(HttpClientChannelOptions options) : options_(std::move(options)) {}

std::string HttpClientChannel::dispatch(const std::string& request, std::stop_token stop) {
    HttpClientRequest http;
    http.host = options_.host;
    http.port = options_.port;
    http.target = options_.path;
    http.content_type = "application/binary";
    http.body = request;
    http.timeout = options_.timeout;
    http.stop = std::move(stop);
    HttpResponse response = http_request(http);
    if (response.status == 200 || is_error_message(response.body) ||
        (response.status == 500 && options_.pass_error_bodies))
        return std::move(response.body);
    const std::string status = "status " + std::to_string(response.status);
    // A 503 is reported as sent without answer, a 404 as answered. The body's excerpt goes only
    // into the detail.
    throw HttpClientError("HTTP request failed: " + status, outcome_of_status(response.status),
                          "HTTP request to " + options_.host + ":" + std::to_string(options_.port) + options_.path +
                              " failed: " + status + (response.body.empty() ? "" : ": " + excerpt(response.body)));
}

}  // namespace zelvantas::remoting
