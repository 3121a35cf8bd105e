#pragma once
// The address the server is to listen on, checked before anything starts so that a bad one is
// named where it was configured.
#include <optional>
#include <string>

namespace zelvantas::remoting {

// Why this machine cannot listen on `address`, or nothing when it can: the text is not an IP
// address, or no interface of the machine has it (a socket is bound to it on a port the system
// picks, then closed).
std::optional<std::string> listen_address_fault(const std::string& address);

}  // namespace zelvantas::remoting
