#pragma once
// zlib streams (RFC 1950) of compressed message bodies.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace zelvantas::remoting {

// `data` deflated at zlib's default level.
std::string deflate_zlib(std::string_view data);

// The inflated content of the zlib stream `data`; bytes after the end of the stream are ignored.
// More than `max_size` inflated bytes fail with EROException "Message body exceeds the limit of
// <max_size> bytes when inflated", having taken no more than the limit (and, while the buffer
// last grew, the half of it copied); a corrupt or truncated stream fails with
// EZDecompressionError and zlib's message. `on_grow`, when given, hears of each growth of the
// output (the bytes added) before it is made, and may stop the inflation by throwing.
std::string inflate_zlib(std::string_view data, std::size_t max_size,
                         const std::function<void(std::size_t)>& on_grow = {});

}  // namespace zelvantas::remoting
