/*
 * Finishes each request with the client's identifier and options, passes it to the channel and
 * returns the raw reply.
 */
#include "platform/remoting/proxy.hpp"

#include <utility>

namespace zelvantas::remoting {

Proxy::Proxy(const ClientMessage& message, ClientChannel& channel) : message_(message), channel_(channel) {}

Proxy::Proxy(std::string interface_name, const ClientMessage& message, ClientChannel& channel)
    : Proxy(message, channel) {
    interface_name_ = std::move(interface_name);
}

// Resolved per call, since the pure virtual class_interface_name() cannot be called from the base
// constructor.
std::string_view Proxy::interface_name() const {
    return interface_name_.empty() ? class_interface_name() : std::string_view(interface_name_);
}

std::string Proxy::send(MessageWriter&& request) {
    return channel_.dispatch(std::move(request).finish(message_.client_id, message_.options), {});
}

}  // namespace zelvantas::remoting
