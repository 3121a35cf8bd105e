#pragma once
// The client channel to a server's message dispatcher over HTTP: every call is one POST of the
// request message with the content type "application/binary", on a connection of its own, so
// threads may dispatch through one channel at the same time.
#include <chrono>
#include <string>

#include "platform/remoting/client_channel.hpp"

namespace zelvantas::remoting {

struct HttpClientChannelOptions {
    std::string host;
    unsigned short port = 80;
    std::string path = "/Bin";
    std::chrono::milliseconds timeout{30'000};
    // Hands on the body of every status-500 reply, not only a binary error message: over a channel
    // that enciphers its messages an error reply is recognised only once it is deciphered.
    bool pass_error_bodies = false;
};

class HttpClientChannel final : public ClientChannel {
public:
    explicit HttpClientChannel(HttpClientChannelOptions options);

    // The body of a reply with status 200, or of a reply with another status whose body is a
    // binary error message (a failed call: reading it raises the server's error), or of any
    // status-500 reply when the options pass error bodies. Any other reply
    // fails with HttpClientError("HTTP request failed: status <n>", outcome_of_status; the address
    // and the start of the body in its detail); so does a connection that
    // can't be made, a timeout, a malformed reply or a requested stop (HttpClientError's own).
    std::string dispatch(const std::string& request, std::stop_token stop) override;

    const HttpClientChannelOptions& options() const { return options_; }

private:
    HttpClientChannelOptions options_;
};

}  // namespace zelvantas::remoting
