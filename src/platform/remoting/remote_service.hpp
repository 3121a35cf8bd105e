#pragma once
// The component of a client program that hands out proxies: asked for an interface, it makes a
// proxy of the class registered for the interface's identifier over its own message settings and
// channel, which must outlive the proxies it makes.
//
//     remoting::ClientMessage message;
//     remoting::HttpClientChannel channel({.host = "127.0.0.1", .port = 9002});
//     remoting::RemoteService remote(message, channel);
//     auto service = remote.create_proxy<LibraryZelvantas::ServiceZelvantas>();
#include <memory>

#include "platform/remoting/proxy_registry.hpp"

namespace zelvantas::remoting {

class RemoteService {
public:
    RemoteService(const ClientMessage& message, ClientChannel& channel);

    // A new proxy of the class registered for `interface_id`. None registered:
    // Error("EIntfCastError", "Interface not supported: <identifier>").
    std::unique_ptr<Proxy> create_proxy(const Guid& interface_id) const;

    // The same for the generated service interface `Interface` (it names its identifier).
    template <class Interface>
    std::unique_ptr<Interface> create_proxy() const {
        std::unique_ptr<Proxy> proxy = create_proxy(Interface::interface_id);
        auto* typed = dynamic_cast<Interface*>(proxy.get());
        if (typed == nullptr) unsupported(Interface::interface_id);
        proxy.release();
        return std::unique_ptr<Interface>(typed);
    }

private:
    [[noreturn]] static void unsupported(const Guid& interface_id);

    const ClientMessage& message_;
    ClientChannel& channel_;
};

}  // namespace zelvantas::remoting
