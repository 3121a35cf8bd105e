#pragma once
// The process-wide registry of client proxy classes, keyed by interface identifier: a definition
// registers the proxy of each of its services at start-up (after its record and list types) and
// removes them at the end. RemoteService hands out proxies from it.
#include <memory>

#include "platform/remoting/guid.hpp"
#include "platform/remoting/proxy.hpp"

namespace zelvantas::remoting {

// Makes a new proxy of one class over `message` and `channel`.
using ProxyFactory = std::unique_ptr<Proxy> (*)(const ClientMessage& message, ClientChannel& channel);

// Registers `create` for `interface_id`; an identifier that already has a class keeps it.
void register_proxy(const Guid& interface_id, ProxyFactory create);
// Removes the registration of `create` for `interface_id` when it is the registered one.
void unregister_proxy(const Guid& interface_id, ProxyFactory create);
// The class registered for `interface_id`, or nullptr.
ProxyFactory find_proxy(const Guid& interface_id);

}  // namespace zelvantas::remoting
