#pragma once
// The binary message: a 28-byte header followed by the body.
//   0  5  "RO107"
//   5  1  flags: bit 0 set when the body is a zlib stream
//   6  1  kind (MessageKind)
//   7  5  zero
//  12 16  client identifier (Guid bytes)
// Every number is little-endian. A call or response body starts with the interface name and the
// message name; the values follow in the order the caller writes them, without names.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zelvantas::remoting {

inline constexpr std::size_t kHeaderSize = 28;
inline constexpr std::string_view kSignature = "RO107";

enum class MessageKind : std::uint8_t {
    message = 0,  // a call or a response
    error = 1,    // an error reply
    event = 2,
};

// Settings of the configured message; every call works with a copy.
struct MessageOptions {
    // A body of `min_size_for_compression` bytes or more is written deflated.
    bool use_compression = true;
    std::size_t min_size_for_compression = 4096;
    // A compressed body that inflates to more bytes than this is refused.
    std::size_t max_inflated_size = 32 * 1024 * 1024;
};

}  // namespace zelvantas::remoting
