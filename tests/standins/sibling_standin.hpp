#pragma once
// A loopback stand-in of a sibling service: an HTTP endpoint on a free port of 127.0.0.1, built on
// the server's own remoting layer (HttpServer, MessageDispatcher and the invoker tables generated
// from the sibling's definition). A test scripts how it treats the calls that follow: answer them
// through the service objects, answer after a delay, hang until released, drop the connection,
// send an error reply or send a garbled reply (the answer's body cut in half).
//
//     SiblingStandIn standin(std::string(LibraryTRAXO::definition_text()));
//     standin.serve<LibraryTRAXO::ServiceTRAXO>(LibraryTRAXO::ServiceTRAXO_operations(), [] { ... });
//     standin.start();
//     standin.script({.behaviour = Behaviour::hang});
//
// The types of the sibling's definition must be registered (register_service_definition()).
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/remoting/class_factory.hpp"
#include "platform/remoting/http_server.hpp"
#include "platform/remoting/message_dispatcher.hpp"

namespace zelvantas::testing {

enum class Behaviour { answer, delay, hang, drop, error_reply, garbled };

struct Script {
    Behaviour behaviour = Behaviour::answer;
    std::chrono::milliseconds delay{0};  // Behaviour::delay
    std::string error_kind = "EROException";  // Behaviour::error_reply
    std::string error_message = "Stand-in failure";
};

class SiblingStandIn {
public:
    // Serves `definition` for a 4-byte body and the calls on the path `path` (its first segment,
    // any letter case).
    explicit SiblingStandIn(std::string definition, std::string path = "BIN");
    // Releases hung calls and stops.
    virtual ~SiblingStandIn();
    SiblingStandIn(const SiblingStandIn&) = delete;
    SiblingStandIn& operator=(const SiblingStandIn&) = delete;

    // Adds a service before start(): `create` makes the object of each call.
    template <class Interface>
    void serve(std::span<const remoting::Operation<Interface>> operations,
               std::function<std::unique_ptr<Interface>()> create) {
        factories_.add(std::make_unique<remoting::ServiceClassFactory<Interface>>(
            operations, [create = std::move(create)](const remoting::Guid&) { return create(); }));
    }

    // Listens on a free port of 127.0.0.1, or on `address`:`port` for a sibling whose port its
    // callers cannot be told (any loopback address 127.x.y.z serves on this machine).
    void start(const std::string& address = "127.0.0.1", unsigned short port = 0);
    unsigned short port() const;
    // Stops listening after the calls in flight (hung ones are released first).
    void stop();

    // How the calls from now on are treated.
    void script(Script script);
    // Lets the hung calls go on and answer; calls that hang later wait again.
    void release();

    // "<interface>.<operation>" of each call received, in order ("?" for a request that could not
    // be read).
    std::vector<std::string> calls() const;
    // Whether `count` calls have been received within a minute.
    [[nodiscard]] bool wait_for_calls(std::size_t count) const;

protected:
    // The request message that a request body carries, and the body that carries a reply message:
    // the same bytes, unless the sibling enciphers its messages. A stand-in that overrides them
    // stops in its destructor. A request that cannot be opened gets an error reply.
    virtual std::string open_request(const std::string& body) const { return body; }
    virtual std::string seal_reply(std::string reply) const { return reply; }

private:
    remoting::HttpResponse respond(const std::string& body);

    std::string path_;
    remoting::ClassFactoryRegistry factories_;
    remoting::MessageDispatcher dispatcher_;
    std::unique_ptr<remoting::HttpServer> http_;

    mutable std::mutex mutex_;  // guards the members below
    mutable std::condition_variable changed_;
    Script script_;
    std::size_t releases_ = 0;  // how often release() was called: a hung call waits for the next
    bool stopping_ = false;
    std::vector<std::string> calls_;
};

}  // namespace zelvantas::testing
