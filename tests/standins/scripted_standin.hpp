#pragma once
// A loopback stand-in of a plain HTTP web service (the bank bridge, the card gateway, the airtime
// web service): it keeps every request (path and body, byte for byte) in order and answers as
// scripted: status, headers and body, after a delay, held until released, or dropping the
// connection; a request it does not admit is refused with 401. Requests are sorted into lanes by their path, each lane with its own script (first
// in, first out) and its own default reply. Started on construction.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/remoting/http_server.hpp"

namespace zelvantas::testing {

struct ScriptedReply {
    enum class Behaviour { answer, hold, drop };
    Behaviour behaviour = Behaviour::answer;
    unsigned status = 200;
    std::vector<std::pair<std::string, std::string>> headers{};
    std::string body{};
    std::chrono::milliseconds delay{0};
};

struct RecordedRequest {
    std::string target;  // "/v1/secure/transaction", ...
    std::string body;
};

class ScriptedStandIn {
public:
    // `content_type` goes with every reply that has a body; `lane_of` names the lane of a request
    // path (one lane, "", without it).
    explicit ScriptedStandIn(std::string content_type,
                             std::function<std::string(const std::string& target)> lane_of = nullptr);
    ~ScriptedStandIn();
    ScriptedStandIn(const ScriptedStandIn&) = delete;
    ScriptedStandIn& operator=(const ScriptedStandIn&) = delete;

    // "http://127.0.0.1:<port>".
    std::string address() const;

    // The reply of the lane's next request; then the lane's default again.
    void script_lane(const std::string& lane, ScriptedReply reply);
    // The reply of the lane's requests with no script of their own (at first a bare 200).
    void set_lane_default(const std::string& lane, ScriptedReply reply);
    // Requests that `admit` does not let in are answered 401 at once and kept apart (refused()):
    // no script or lane sees them.
    void set_admission(std::function<bool(const remoting::HttpRequest&)> admit);
    // Lets the held requests answer (with their scripted status and body).
    void release();
    // Waits (at most 30 s) until `count` requests are held.
    bool wait_for_held(std::size_t count) const;

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> refused() const;
    // The bodies of the requests whose path ends with `suffix`, in order.
    std::vector<std::string> bodies(const std::string& suffix = "") const;

private:
    struct Lane {
        std::deque<ScriptedReply> script;
        ScriptedReply fallback;
    };
    remoting::HttpResponse respond(const remoting::HttpRequest& request);

    const std::string content_type_;
    const std::function<std::string(const std::string&)> lane_of_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::map<std::string, Lane> lanes_;
    std::function<bool(const remoting::HttpRequest&)> admit_;
    std::vector<RecordedRequest> requests_;
    std::vector<RecordedRequest> refused_;
    std::size_t held_ = 0;
    std::size_t releases_ = 0;
    bool stopping_ = false;
    std::unique_ptr<remoting::HttpServer> http_;
};

}  // namespace zelvantas::testing
