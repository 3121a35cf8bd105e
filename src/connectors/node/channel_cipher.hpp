#pragma once
// The encipherment of the node channel: every message that travels between the server and the
// node service, request or reply, is compressed, enciphered with Blowfish and authenticated as a
// whole (layout and construction in docs/node-channel.md). Each direction has a key of its own.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace zelvantas::connectors::node {

// A Blowfish key of 4 to 56 bytes, read from its hexadecimal form. The bytes are wiped when the
// key is released.
class ChannelKey {
public:
    // `hex`: an even number of 8 to 112 hexadecimal digits, either case. Anything else fails with
    // Error("EConvertError", "<setting> is not a valid channel key: ..."), naming the setting and
    // never the digits.
    ChannelKey(std::string_view hex, std::string_view setting);
    ~ChannelKey();
    ChannelKey(const ChannelKey&) = default;
    ChannelKey& operator=(const ChannelKey&) = default;

    std::string_view bytes() const { return {reinterpret_cast<const char*>(bytes_.data()), size_}; }

private:
    std::array<unsigned char, 56> bytes_{};
    std::size_t size_ = 0;
};

// `message` enciphered under `key`: deflated when that makes it smaller, Blowfish in CBC mode with
// a fresh initial vector, then authenticated with HMAC-SHA-256 under a key derived from `key`.
std::string seal_channel_message(std::string_view message, const ChannelKey& key);

// The message that `sealed` holds. Fails with Error("EROException", ...) when `sealed` is not an
// enciphered message, is cut short, has been altered or was enciphered under another key; a
// deflated message that inflates to more than `max_size` bytes fails as inflate_zlib says. Nothing
// of a failed message is ever returned, and no error text holds key material.
std::string open_channel_message(std::string_view sealed, const ChannelKey& key, std::size_t max_size);

}  // namespace zelvantas::connectors::node
