#pragma once
// A loopback stand-in of a web service that takes forms: the card gateway (its answer in the
// reply's headers) or the airtime web service (an XML body). It keeps every request (path and
// body, byte for byte) in order and answers as scripted: status, headers and body, after a delay,
// held until released, or dropping the connection. Without a script it gives the default reply.
// Started on construction.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/remoting/http_server.hpp"

namespace zelvantas::testing {

struct WebFormReply {
    enum class Behaviour { answer, hold, drop };
    Behaviour behaviour = Behaviour::answer;
    unsigned status = 200;
    std::vector<std::pair<std::string, std::string>> headers{};
    std::string body{};
    std::chrono::milliseconds delay{0};
};

struct WebFormRequest {
    std::string target;
    std::string body;
};

class WebFormStandIn {
public:
    explicit WebFormStandIn(WebFormReply default_reply = {});
    ~WebFormStandIn();
    WebFormStandIn(const WebFormStandIn&) = delete;
    WebFormStandIn& operator=(const WebFormStandIn&) = delete;

    // "http://127.0.0.1:<port>", the value of BA_URL or TA_URL.
    std::string address() const;

    // The reply of the next request (first in, first out); then the default again.
    void script(WebFormReply reply);
    void set_default(WebFormReply reply);
    // Lets the held requests answer.
    void release();
    // Waits (at most 30 s) until `count` requests are held.
    bool wait_for_held(std::size_t count) const;

    std::vector<WebFormRequest> requests() const;
    std::vector<std::string> bodies() const;

    // The card gateway's approval: its answer headers in the order it sends them.
    static WebFormReply gateway_approval(const std::string& authorization = "A12345");
    // A reply of the card gateway with only a message.
    static WebFormReply gateway_message(const std::string& message);
    // The airtime web service's reply with `accepted` as given.
    static WebFormReply airtime_reply(const std::string& accepted, const std::string& transID = "T-77",
                                      const std::string& idTrans = "ID-88");

private:
    remoting::HttpResponse respond(const remoting::HttpRequest& request);

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::deque<WebFormReply> script_;
    WebFormReply default_;
    std::vector<WebFormRequest> requests_;
    std::size_t held_ = 0;
    std::size_t releases_ = 0;
    bool stopping_ = false;
    std::unique_ptr<remoting::HttpServer> http_;
};

}  // namespace zelvantas::testing
