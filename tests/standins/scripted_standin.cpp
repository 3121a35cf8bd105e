/*
 * Runs a loopback HTTP server whose requests all pass through respond(): admission, recording,
 * choice of reply by lane, an optional hold, then the delay and the response. Replies can be
 * scripted and records read from other threads meanwhile, so this state sits under one mutex, and
 * changed_ links held requests with release(), wait_for_held() and the destructor.
 */
#include "standins/scripted_standin.hpp"

#include <thread>

namespace zelvantas::testing {

ScriptedStandIn::ScriptedStandIn(std::string content_type,
                                 std::function<std::string(const std::string& target)> lane_of)
    : content_type_(std::move(content_type)), lane_of_(std::move(lane_of)) {
    remoting::HttpServerOptions options;
    options.address = "127.0.0.1";
    options.port = 0;
    options.worker_threads = 32;
    // Built and started last, since a request may reach respond() as soon as the server listens.
    // Port 0 lets the system pick a free port, which address() reads back.
    http_ = std::make_unique<remoting::HttpServer>(
        options, [this](const remoting::HttpRequest& request) { return respond(request); });
    http_->start();
}

ScriptedStandIn::~ScriptedStandIn() {
    {
        std::lock_guard lock(mutex_);
        // Set before the server stops, so that held requests leave their wait and no handler stays
        // blocked until a release().
        stopping_ = true;
    }
    changed_.notify_all();
    http_->stop();
}

std::string ScriptedStandIn::address() const { return "http://127.0.0.1:" + std::to_string(http_->port()); }

void ScriptedStandIn::script_lane(const std::string& lane, ScriptedReply reply) {
    std::lock_guard lock(mutex_);
    lanes_[lane].script.push_back(std::move(reply));
}

void ScriptedStandIn::set_lane_default(const std::string& lane, ScriptedReply reply) {
    std::lock_guard lock(mutex_);
    lanes_[lane].fallback = std::move(reply);
}

void ScriptedStandIn::set_admission(std::function<bool(const remoting::HttpRequest&)> admit) {
    std::lock_guard lock(mutex_);
    admit_ = std::move(admit);
}

void ScriptedStandIn::release() {
    {
        std::lock_guard lock(mutex_);
        ++releases_;
    }
    changed_.notify_all();
}

bool ScriptedStandIn::wait_for_held(std::size_t count) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return held_ >= count; });
}

std::vector<RecordedRequest> ScriptedStandIn::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<RecordedRequest> ScriptedStandIn::refused() const {
    std::lock_guard lock(mutex_);
    return refused_;
}

std::vector<std::string> ScriptedStandIn::bodies(const std::string& suffix) const {
    std::vector<std::string> out;
    for (const auto& request : requests())
        if (request.target.ends_with(suffix)) out.push_back(request.body);
    return out;
}

remoting::HttpResponse ScriptedStandIn::respond(const remoting::HttpRequest& request) {
    ScriptedReply reply;
    {
        std::unique_lock lock(mutex_);
        // admit_ runs with the mutex held, so it must not call back into this object.
        if (admit_ && !admit_(request)) {
            refused_.push_back({request.target, request.body});
            remoting::HttpResponse refusal;
            refusal.status = 401;
            return refusal;
        }
        requests_.push_back({request.target, request.body});
        Lane& lane = lanes_[lane_of_ ? lane_of_(request.target) : std::string()];
        // The reply is settled before any hold: scripts and defaults set while a request is held
        // reach only later ones.
        if (!lane.script.empty()) {
            reply = std::move(lane.script.front());
            lane.script.pop_front();
        } else {
            reply = lane.fallback;
        }
        if (reply.behaviour == ScriptedReply::Behaviour::hold) {
            ++held_;
            changed_.notify_all();
            // Waiting for a change of the counter ignores earlier releases: a request held when
            // releases_ is 1 goes on at 2.
            const std::size_t seen = releases_;
            changed_.wait(lock, [&] { return releases_ != seen || stopping_; });
            // Lowered only once the woken thread has the mutex again, so wait_for_held() right
            // after release() may still count this request.
            --held_;
        }
    }
    // Slept without the mutex so other requests proceed; after a hold it counts from the release.
    if (reply.delay.count() > 0) std::this_thread::sleep_for(reply.delay);
    remoting::HttpResponse response;
    response.drop = reply.behaviour == ScriptedReply::Behaviour::drop;
    response.status = reply.status;
    response.content_type = reply.body.empty() ? "" : content_type_;
    response.body = reply.body;
    response.headers = reply.headers;
    return response;
}

}  // namespace zelvantas::testing
