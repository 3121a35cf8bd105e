/*
 * Hosts a scripted remoting service over HTTP. A derived class registers its services and then
 * calls start(); each routed body goes to respond(), which opens it, records its name, applies the
 * script in force and normally dispatches it and seals the answer. Script, call list and release
 * counter share one mutex, and changed_ wakes hanging calls and wait_for_calls().
 */
#include "standins/sibling_standin.hpp"

#include <optional>
#include <thread>

#include "platform/remoting/http_routing.hpp"
#include "platform/remoting/message_reader.hpp"
#include "platform/remoting/message_writer.hpp"
#include "platform/system/error.hpp"

namespace zelvantas::testing {
namespace {

std::string describe(const std::string& body) {
    try {
        const remoting::MessageReader reader(body);
        return reader.interface_name() + "." + reader.message_name();
    } catch (const std::exception&) {
        return "?";
    }
}

}  // namespace

SiblingStandIn::SiblingStandIn(std::string definition, std::string path)
    : path_(std::move(path)), dispatcher_(factories_, std::move(definition)) {}

// Derived classes with state of their own must call stop() in their destructors, because here
// their members are already gone.
SiblingStandIn::~SiblingStandIn() { stop(); }

void SiblingStandIn::start(const std::string& address, unsigned short port) {
    remoting::HttpServerOptions options;
    options.address = address;
    options.port = port;
    options.io_threads = 1;
    options.worker_threads = 8;
    http_ = std::make_unique<remoting::HttpServer>(options, [this](const remoting::HttpRequest& request) {
        return remoting::route_request(request, path_, [this](const std::string& body) { return respond(body); });
    });
    http_->start();
}

unsigned short SiblingStandIn::port() const { return http_->port(); }

void SiblingStandIn::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        changed_.notify_all();
    }
    // Hanging calls are woken first, so the server does not stop with handlers still waiting.
    // http_ is null when start() never ran.
    if (http_) http_->stop();
}

void SiblingStandIn::script(Script script) {
    std::lock_guard lock(mutex_);
    // Stays in force for later calls until replaced; a call under way keeps its copy.
    script_ = std::move(script);
}

void SiblingStandIn::release() {
    std::lock_guard lock(mutex_);
    ++releases_;
    changed_.notify_all();
}

std::vector<std::string> SiblingStandIn::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

bool SiblingStandIn::wait_for_calls(std::size_t count) const {
    std::unique_lock lock(mutex_);
    // A call counts once it is recorded, before it is answered, so a hanging one is included.
    return changed_.wait_for(lock, std::chrono::minutes(1), [&] { return calls_.size() >= count; });
}

remoting::HttpResponse SiblingStandIn::respond(const std::string& body) {
    std::string request;
    std::optional<Error> unopened;
    try {
        request = open_request(body);
    } catch (const Error& e) {
        // Kept instead of answered here, so a request that cannot be opened is still counted and
        // can still hang.
        unopened = e;
    }
    Script script;
    {
        std::unique_lock lock(mutex_);
        script = script_;
        calls_.push_back(describe(request));  // "?" when the request could not be opened
        changed_.notify_all();
        if (script.behaviour == Behaviour::hang) {
            const std::size_t releases = releases_;
            changed_.wait(lock, [&] { return releases_ != releases || stopping_; });
        }
    }
    // From here the script no longer matters to an unopened request: it gets the error, not a
    // delay or a drop.
    if (unopened)
        return {500, "application/binary",
                seal_reply(remoting::write_error_message(unopened->kind(), unopened->what(), {}))};
    switch (script.behaviour) {
        case Behaviour::delay:
            std::this_thread::sleep_for(script.delay);
            break;
        case Behaviour::drop: {
            // The call is in calls(), but no service has run for it; the same holds for
            // error_reply.
            remoting::HttpResponse dropped;
            dropped.drop = true;
            return dropped;
        }
        case Behaviour::error_reply:
            return {500, "application/binary",
                    seal_reply(remoting::write_error_message(script.error_kind, script.error_message,
                                                             remoting::client_id_of(request)))};
        case Behaviour::garbled: {
            // The operation does run, and only its sealed reply is cut: 101 bytes become 50.
            remoting::HttpResponse response = dispatcher_.dispatch(request);
            response.body = seal_reply(std::move(response.body));
            response.body.resize(response.body.size() / 2);
            return response;
        }
        case Behaviour::answer:
        case Behaviour::hang:
            break;
    }
    remoting::HttpResponse response = dispatcher_.dispatch(request);
    response.body = seal_reply(std::move(response.body));
    return response;
}

}  // namespace zelvantas::testing
