#include "platform/remoting/compression.hpp"

#include <zlib.h>

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "platform/system/error.hpp"

namespace zelvantas::remoting {
namespace {

constexpr std::size_t kLeastOutput = 16 * 1024;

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

std::string inflate_zlib(std::string_view data, std::size_t max_size, const std::function<void(std::size_t)>& on_grow) {
    if (data.size() > std::numeric_limits<uInt>::max()) fail_too_large(max_size);
    z_stream stream{};
    if (const int code = inflateInit(&stream); code != Z_OK) fail_inflate(stream, code);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());

    // The output grows as it fills, never past the limit, so a small stream that inflates to a
    // huge body is stopped before more than the limit is taken; at the limit, room for one byte
    // more shows whether the body goes over it. It starts with room for one and a half times the
    // stream (a photo's base64 text or bytes hardly compress), so that a large body is not copied
    // from one buffer to the next as it grows. Past half the limit it takes the whole limit at
    // once: growing to the limit then holds no more than half of it beside the whole.
    const std::size_t first_size = std::max(data.size() + data.size() / 2, kLeastOutput);
    std::string out;
    std::size_t produced = 0;
    bool over = false;
    int code = Z_OK;
    while (code == Z_OK && !over) {
        if (produced == out.size()) {
            if (out.size() == max_size) {
                char more = 0;
                stream.next_out = reinterpret_cast<Bytef*>(&more);
                stream.avail_out = 1;
                code = inflate(&stream, Z_NO_FLUSH);
                over = stream.avail_out == 0;
                continue;
            }
            std::size_t grown = std::max(out.size() * 2, first_size);
            if (grown > max_size / 2) grown = max_size;
            try {
                if (on_grow) on_grow(grown - out.size());
                out.resize(grown);
            } catch (...) {
                inflateEnd(&stream);
                throw;
            }
        }
        const std::size_t room = std::min<std::size_t>(out.size() - produced, std::numeric_limits<uInt>::max());
        stream.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
        stream.avail_out = static_cast<uInt>(room);
        code = inflate(&stream, Z_NO_FLUSH);
        produced += room - stream.avail_out;
    }
    const z_stream failed = stream;
    inflateEnd(&stream);
    if (over) fail_too_large(max_size);
    if (code != Z_STREAM_END) fail_inflate(failed, code);
    out.resize(produced);
    return out;
}

}  // namespace zelvantas::remoting
