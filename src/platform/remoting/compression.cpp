#include "platform/remoting/compression.hpp"

#include <zlib.h>

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "platform/system/error.hpp"

namespace zelvantas::remoting {
namespace {

[[noreturn]] void fail_inflate(const z_stream& stream, int code) {
    throw Error("EZDecompressionError", stream.msg != nullptr ? stream.msg : zError(code));
}

[[noreturn]] void fail_too_large(std::size_t max_size) {
    throw Error("EROException", fmt::format("Message body exceeds the limit of {} bytes when inflated", max_size));
}

}  // namespace

std::string deflate_zlib(std::string_view data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    const int code = compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                               reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()),
                               Z_DEFAULT_COMPRESSION);
    if (code != Z_OK) throw Error("EZCompressionError", zError(code));
    out.resize(size);
    return out;
}

namespace {

// Inflates `data` into `out`, which has room for `max_size` bytes, or, when `out` is null, into a
// scratch buffer that is only counted; returns how many bytes the stream holds. More than
// `max_size` fail.
std::size_t inflate_into(std::string_view data, std::size_t max_size, char* out) {
    if (data.size() > std::numeric_limits<uInt>::max()) fail_too_large(max_size);
    z_stream stream{};
    if (const int code = inflateInit(&stream); code != Z_OK) fail_inflate(stream, code);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    char scratch[16 * 1024];
    std::size_t produced = 0;
    int code = Z_OK;
    while (code == Z_OK && produced <= max_size) {
        char* next = out ? out + produced : scratch;
        const std::size_t room = std::min<std::size_t>(out ? max_size - produced : sizeof scratch,
                                                       std::numeric_limits<uInt>::max());
        stream.next_out = reinterpret_cast<Bytef*>(next);
        stream.avail_out = static_cast<uInt>(room);
        code = inflate(&stream, Z_NO_FLUSH);
        produced += room - stream.avail_out;
    }
    const z_stream failed = stream;
    inflateEnd(&stream);
    if (produced > max_size) fail_too_large(max_size);
    if (code != Z_STREAM_END) fail_inflate(failed, code);
    return produced;
}

}  // namespace

std::string inflate_zlib(std::string_view data, std::size_t max_size) {
    // The size first, counted without keeping anything: a small stream that inflates past the
    // limit is refused before memory is taken for it, and the body then takes just its size.
    const std::size_t size = inflate_into(data, max_size, nullptr);
    std::string out(size, '\0');
    if (size > 0) inflate_into(data, size, out.data());
    return out;
}

}  // namespace zelvantas::remoting
