#pragma once
// The node channel's secrets and the two ends of its encipherment: EncryptedChannel, the client
// channel decorator that the node connector sends through, and the functions with which a node
// service (or its stand-in) reads a request and answers it.
#include <string>
#include <string_view>

#include "connectors/node/channel_cipher.hpp"
#include "platform/remoting/client_channel.hpp"
#include "runtime/configuration.hpp"

namespace zelvantas::connectors::node {

// The shared secrets of the node channel, as configured (hexadecimal keys, envelope password).
struct NodeChannelSecrets {
    std::string send_key;           // enciphers the requests
    std::string receive_key;        // enciphers the replies
    std::string envelope_password;  // opens a reply's "AES" envelope
};

// Configuration keys and their defaults (the values the node service is set up with).
inline constexpr std::string_view kSendKeySetting = "NodoLlaveEnvio";
inline constexpr std::string_view kReceiveKeySetting = "NodoLlaveRecepcion";
inline constexpr std::string_view kEnvelopePasswordSetting = "NodoClaveSobre";
inline constexpr std::string_view kDefaultSendKey =
    "0A1B2C3D4E5F60718293A4B5C6D7E8F90A1B2C3D4E5F60718293A4B5C6D7E8F9";
inline constexpr std::string_view kDefaultReceiveKey =
    "F0E1D2C3B4A5968778695A4B3C2D1E0FF0E1D2C3B4A5968778695A4B3C2D1E0F";
inline constexpr std::string_view kDefaultEnvelopePassword = "Qp7#Wanderkeg52xZ";

// The secrets read from the server's configuration (a missing key is written with its default).
NodeChannelSecrets read_node_channel_secrets(const runtime::Configuration& configuration);

// Sends every request enciphered under the send key through `inner` and deciphers the reply under
// the receive key; a reply in an "AES" envelope is then opened with the envelope password. A reply
// that cannot be deciphered or opened fails with remoting::UnreadableReply("EROException", ...):
// nothing of it is passed on, and an asynchronous proxy takes it as an answer that raises when
// read (the node service did answer), not as a failed transport. `inner` must outlive the channel; an HTTP channel under it must hand on the body of
// every status-500 reply (HttpClientChannelOptions::pass_error_bodies), since an enciphered error
// reply cannot be told from other bodies before it is deciphered.
class EncryptedChannel final : public remoting::ClientChannel {
public:
    // Bad keys fail with Error("EConvertError", ...) naming the configuration key.
    EncryptedChannel(remoting::ClientChannel& inner, const NodeChannelSecrets& secrets);

    std::string dispatch(const std::string& request, std::stop_token stop) override;

private:
    remoting::ClientChannel& inner_;
    ChannelKey send_key_;
    ChannelKey receive_key_;
    std::string envelope_password_;
};

// The node service's end: the request message inside an enciphered request body, and the body of
// an enciphered reply (put the reply in an envelope first with put_in_aes_envelope to answer
// inside one). A body that cannot be deciphered fails as open_channel_message says.
std::string decipher_request(std::string_view body, const NodeChannelSecrets& secrets);
std::string encipher_reply(std::string_view reply, const NodeChannelSecrets& secrets);

}  // namespace zelvantas::connectors::node
