#pragma once
// How a request body is framed on the wire: which transfer codings the server takes, and the
// reader of a chunked body. The chunked reader keeps nothing of the framing: each chunk-size line
// (with its extensions) and each trailer line is read byte by byte as it arrives and may be at most
// kMaxFramingLine bytes long, so a client that never ends one is refused after a few KiB, and what
// a chunked body holds in memory is its data alone.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace zelvantas::remoting {

// The status a request is refused with for its framing, or 0 when its body can be read.
// `transfer_codings` holds the values of its Transfer-Encoding fields in the order received.
// Both Transfer-Encoding and Content-Length, or codings that do not end in chunked (the body's end
// cannot be told): 400. A coding other than chunked before it (gzip, deflate, ...): 501.
unsigned framing_refusal(const std::vector<std::string_view>& transfer_codings, bool has_content_length);

// Not thread-safe: one per request, used by the thread that reads it.
class ChunkedBodyReader {
public:
    static constexpr std::size_t kMaxFramingLine = 4096;

    enum class Fault {
        none,
        malformed,  // bad syntax, or a framing line longer than kMaxFramingLine
        too_large,  // the chunks announce more than the body may hold
    };

    explicit ChunkedBodyReader(std::size_t max_body) : max_body_(max_body) {}

    // Reads the next `size` bytes of the body in place: the chunk data among them is moved to the
    // front of `bytes`, and its length returned. Stops at the end of the body (done()), leaving
    // what follows unread, or at the first fault.
    std::size_t read(char* bytes, std::size_t size);

    bool done() const { return state_ == State::done; }
    Fault fault() const { return fault_; }

private:
    enum class State {
        size_first,  // the first hex digit of a chunk size
        size,        // more digits, or what ends them
        size_space,  // blanks after the digits: an extension or the line's end follows
        extension,
        size_lf,
        data,
        data_cr,
        data_lf,
        trailer_start,  // a trailer line, or the empty line that ends the body
        trailer,
        trailer_lf,
        last_lf,
        done,
        failed,
    };

    // Takes one framing byte; false when the body is malformed.
    bool frame(char byte);
    bool fail(Fault fault);

    const std::size_t max_body_;
    State state_ = State::size_first;
    Fault fault_ = Fault::none;
    std::uint64_t chunk_size_ = 0;  // of the chunk being announced
    std::uint64_t data_left_ = 0;   // of the chunk being read
    std::uint64_t total_ = 0;       // data announced so far
    std::size_t line_ = 0;          // bytes of the framing line being read
};

}  // namespace zelvantas::remoting
