/*
 * Looks up the factory for an interface identifier and builds a new proxy over the message
 * settings and channel held here, or throws EIntfCastError.
 */
#include "platform/remoting/remote_service.hpp"

#include "platform/system/error.hpp"

namespace zelvantas::remoting {

RemoteService::RemoteService(const ClientMessage& message, ClientChannel& channel)
    : message_(message), channel_(channel) {}

std::unique_ptr<Proxy> RemoteService::create_proxy(const Guid& interface_id) const {
    const ProxyFactory create = find_proxy(interface_id);
    // unsupported() always throws, so a null factory is never called below.
    if (create == nullptr) unsupported(interface_id);
    return create(message_, channel_);
}

void RemoteService::unsupported(const Guid& interface_id) {
    throw Error("EIntfCastError", "Interface not supported: " + interface_id.to_string());
}

}  // namespace zelvantas::remoting
