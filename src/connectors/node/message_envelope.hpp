#pragma once
// The message envelope that the node service may put around a reply: the header "ROENV", a length
// byte and the envelope's marker, then what the envelope of that marker makes of the message. The
// one envelope the server opens is "AES": AES-256-GCM under a key derived from a password shared
// with the node service (layout in docs/node-channel.md). The server never puts its requests in
// an envelope.
#include <string>
#include <string_view>

namespace zelvantas::connectors::node {

inline constexpr std::string_view kEnvelopeHeader = "ROENV";

// `message` inside an "AES" envelope sealed with `password` (the node service's side).
std::string put_in_aes_envelope(std::string_view message, std::string_view password);

// `message` itself when it does not begin with the envelope header; otherwise the message inside
// the envelope. An envelope of another marker fails with Error("EROException",
// "<marker> envelope isn't found"); an "AES" envelope that is cut short, altered or sealed with
// another password fails with Error("EROException", ...). No error text holds the password.
std::string open_envelope(std::string message, std::string_view password);

}  // namespace zelvantas::connectors::node
