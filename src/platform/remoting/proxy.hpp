#pragma once
// The base of the generated client proxies (T<Service>_Proxy): a proxy implements its service's
// interface by writing each call as a request message, sending it through a client channel and
// reading the reply. An error reply is raised as the server's error, its message prefixed with
// "An exception was raised on the server: " (see MessageReader).
//
// A proxy refers to its message settings and its channel without owning them: whoever creates the
// proxy keeps both alive while it is used. A call leaves no state in the proxy, but one proxy with
// its channel serves one call at a time: threads calling at once need one proxy and channel each.
#include <string>
#include <string_view>

#include "platform/remoting/client_channel.hpp"
#include "platform/remoting/guid.hpp"
#include "platform/remoting/message.hpp"
#include "platform/remoting/message_writer.hpp"

namespace zelvantas::remoting {

// How a client writes its requests and reads the replies, and the client identifier that every
// request carries (a new random one for each ClientMessage).
struct ClientMessage {
    MessageOptions options;
    Guid client_id = Guid::generate();
};

class Proxy {
public:
    Proxy(const ClientMessage& message, ClientChannel& channel);
    // Every request names the interface `interface_name` instead of the class's own (when not empty).
    Proxy(std::string interface_name, const ClientMessage& message, ClientChannel& channel);
    virtual ~Proxy() = default;
    Proxy(const Proxy&) = delete;
    Proxy& operator=(const Proxy&) = delete;

    // The name of the proxy class's own interface: its service's name.
    virtual std::string_view class_interface_name() const = 0;
    // The interface name of every request, inherited operations included: the one given to the
    // constructor when not empty, else class_interface_name().
    std::string_view interface_name() const;

protected:
    // Sends the request and returns the reply, for reading with message_options().
    std::string send(MessageWriter&& request);
    const MessageOptions& message_options() const { return message_.options; }

private:
    const ClientMessage& message_;
    ClientChannel& channel_;
    std::string interface_name_;
};

}  // namespace zelvantas::remoting
