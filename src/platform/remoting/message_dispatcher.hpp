#pragma once
// The endpoint's message dispatcher: turns one request body into the reply body. Besides calls it
// answers a 4-byte body with the service definition and a 5-byte body with "PROBEDOK"; every
// failure of a call becomes an error reply (status 500) carrying the error's kind and message.
// dispatch() is called from every worker thread at once; the factories must outlive it.
#include <string>
#include <string_view>

#include "platform/remoting/class_factory.hpp"
#include "platform/remoting/http_server.hpp"
#include "platform/remoting/message.hpp"

namespace zelvantas::remoting {

class MessageDispatcher {
public:
    MessageDispatcher(const ClassFactoryRegistry& factories, std::string service_definition,
                      MessageOptions options = {})
        : factories_(factories), service_definition_(std::move(service_definition)), options_(options) {}

    HttpResponse dispatch(const std::string& body) const;
    // The bodies answered without calling an operation: the probe and the definition request.
    static bool answers_at_once(std::string_view body) { return body.size() == 4 || body.size() == 5; }

private:
    const ClassFactoryRegistry& factories_;
    std::string service_definition_;
    MessageOptions options_;
};

}  // namespace zelvantas::remoting
