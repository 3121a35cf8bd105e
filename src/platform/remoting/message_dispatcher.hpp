#pragma once
// The endpoint's message dispatcher: turns one request body into the reply body. Besides calls it
// answers a 4-byte body with the service definition and a 5-byte body with "PROBEDOK"; every
// failure of a call becomes an error reply (status 500) carrying the error's kind and message.
// dispatch() is called from every worker thread at once; the factories must outlive it.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/remoting/class_factory.hpp"
#include "platform/remoting/http_server.hpp"
#include "platform/remoting/message.hpp"

namespace zelvantas::remoting {

// Hears of every failed call, so that the server's log shows what its callers were answered: the
// operation ("<interface>.<name>", empty when the message could not be read that far), the
// error's kind and its detail for the log (or its whole text, also when too long to send whole).
using FailureLog = std::function<void(std::string_view operation, std::string_view kind, std::string_view detail)>;

// The most bytes of an error's text that an error reply carries: an error that quotes a huge
// argument is cut, so the reply stays readable.
inline constexpr std::size_t kMaxErrorText = 2048;

// A large body's turn (LargeBodies), held until its call is answered; null when none was given.
using BodyTurn = std::shared_ptr<void>;

// A large body (a photo, a long list) takes a core for a while to inflate and read, however short
// its call: one of `from_bytes` bytes or more first waits for `take_turn()`, and is refused with
// kLargeBodiesBusy when it gives none. Without `take_turn` every body is read at once.
struct LargeBodies {
    std::size_t from_bytes = 0;
    std::function<BodyTurn()> take_turn;
};

inline constexpr const char* kLargeBodiesBusy = "Server busy: too many large calls at once, try again later";

class MessageDispatcher {
public:
    MessageDispatcher(const ClassFactoryRegistry& factories, std::string service_definition,
                      MessageOptions options = {}, FailureLog log_failure = {}, LargeBodies large_bodies = {})
        : factories_(factories),
          service_definition_(std::move(service_definition)),
          options_(options),
          log_failure_(std::move(log_failure)),
          large_bodies_(std::move(large_bodies)) {}

    // `memory`, when given, is the request's share of the server's memory budget: reading the
    // message takes what it makes of the body from it.
    HttpResponse dispatch(const std::string& body, MemoryAccount* memory = nullptr) const;
    // The bodies answered without calling an operation: the probe and the definition request.
    static bool answers_at_once(std::string_view body) { return body.size() == 4 || body.size() == 5; }

private:
    const ClassFactoryRegistry& factories_;
    std::string service_definition_;
    MessageOptions options_;
    FailureLog log_failure_;
    LargeBodies large_bodies_;
};

}  // namespace zelvantas::remoting
