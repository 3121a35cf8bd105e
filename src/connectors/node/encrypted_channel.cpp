/*
 * Each request is sealed under the send key before it goes down the wrapped channel, and its reply
 * is undone in the opposite order of its making: deciphered under the receive key, then taken out
 * of its envelope. The free functions at the end do the other side's half from the same secrets. A
 * channel object parses its hexadecimal keys once, while those functions parse theirs on each
 * call.
 */
#include "connectors/node/encrypted_channel.hpp"

#include "connectors/node/message_envelope.hpp"
#include "platform/system/error.hpp"
#include "platform/remoting/message.hpp"
#include "runtime/configuration.hpp"

namespace zelvantas::connectors::node {
namespace {

// The limit of a message's inflated size, the same as the binary message's.
const std::size_t kMaxMessageSize = remoting::MessageOptions{}.max_inflated_size;

ChannelKey send_key(const NodeChannelSecrets& secrets) { return ChannelKey(secrets.send_key, kSendKeySetting); }
ChannelKey receive_key(const NodeChannelSecrets& secrets) {
    return ChannelKey(secrets.receive_key, kReceiveKeySetting);
}

}  // namespace

NodeChannelSecrets read_node_channel_secrets(const runtime::Configuration& configuration) {
    return NodeChannelSecrets{
        configuration.LeeINI(kSendKeySetting, kDefaultSendKey),
        configuration.LeeINI(kReceiveKeySetting, kDefaultReceiveKey),
        configuration.LeeINI(kEnvelopePasswordSetting, kDefaultEnvelopePassword),
    };
}

EncryptedChannel::EncryptedChannel(remoting::ClientChannel& inner, const NodeChannelSecrets& secrets)
    : inner_(inner),
      send_key_(send_key(secrets)),
      receive_key_(receive_key(secrets)),
      envelope_password_(secrets.envelope_password) {}

std::string EncryptedChannel::dispatch(const std::string& request, std::stop_token stop) {
    // A failed transport raises from here as it is.
    const std::string reply = inner_.dispatch(seal_channel_message(request, send_key_), std::move(stop));
    try {
        return open_envelope(open_channel_message(reply, receive_key_, kMaxMessageSize), envelope_password_);
    } catch (const Error& e) {
        // Kind and text are kept and only the type changes, which is how a caller tells an
        // unreadable reply from a failed transport.
        throw remoting::UnreadableReply(e.kind(), e.what());
    }
}

// The send key is right here although this end receives: both keys are named from the client's
// side.
std::string decipher_request(std::string_view body, const NodeChannelSecrets& secrets) {
    return open_channel_message(body, send_key(secrets), kMaxMessageSize);
}

std::string encipher_reply(std::string_view reply, const NodeChannelSecrets& secrets) {
    return seal_channel_message(reply, receive_key(secrets));
}

}  // namespace zelvantas::connectors::node
