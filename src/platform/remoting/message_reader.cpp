/*
 * Reads one binary message: the constructor checks the header, inflates the body when flagged and
 * reads the names, after which the values must be read in the order they were written. The read
 * methods move pos_ through body_ by way of take(), which refuses to pass the end, and report bad
 * input by throwing. Lengths and counts from the message are checked against the bytes present
 * before memory is set aside for them, and charge() takes what is made of the body from the
 * request's budget.
 */
#include "platform/remoting/message_reader.hpp"

#include <bit>
#include <cstring>

#include <fmt/format.h>

#include "platform/remoting/compression.hpp"
#include "platform/remoting/error_kinds.hpp"
#include "platform/system/codepage.hpp"
#include "platform/system/error.hpp"

namespace zelvantas::remoting {
namespace {

constexpr std::int32_t kNameLimit = 256;
constexpr std::int32_t kErrorTextLimit = 65536;
constexpr int kMaxDepth = 64;
constexpr std::size_t kHeaderEchoBytes = 500;
constexpr std::size_t kChargeStep = 64 * 1024;

[[noreturn]] void fail_read() { throw Error("EReadError", "Stream read error"); }

[[noreturn]] void fail_length(std::int64_t length) {
    throw Error("EROException", fmt::format("Stream read error: Invalid string length \"{}\"", length));
}

[[noreturn]] void fail_count(std::int64_t count) {
    throw Error("EROException", fmt::format("Stream read error: Invalid element count \"{}\"", count));
}

[[noreturn]] void fail_variant(std::int32_t code) {
    throw Error("EROException", fmt::format("Unsupported variant type \"{}\"", code));
}

[[noreturn]] void fail_header(std::string_view message) {
    std::string text = message.substr(0, 5) == "roroc"
        ? "Invalid binary header. It seems that encryption is active on the other side of the "
          "communication, but not locally?"
        : "Invalid binary header. Either incompatible or not a binary message.";
    text += "\r\r";
    // Echoes at most the first 500 bytes, keeping carriage returns and codes 32 to 127; a line
    // feed (10), for example, becomes a dot.
    for (char c : message.substr(0, kHeaderEchoBytes)) {
        const auto b = static_cast<unsigned char>(c);
        text.push_back(b == 13 || (b >= 32 && b <= 127) ? c : '.');
    }
    throw Error("EROInvalidStream", text);
}

}  // namespace

MessageReader::Depth::Depth(MessageReader& reader) : reader_(reader) {
    // Checked before counting, so a refused level leaves depth_ unchanged: 64 levels may be open
    // at once and the 65th throws.
    if (reader_.depth_ >= kMaxDepth) {
        throw Error("EROException",
                    fmt::format("Stream read error: values nested more than {} levels deep", kMaxDepth));
    }
    ++reader_.depth_;
}

// Does not throw: a short or foreign message yields a default Guid, so the dispatcher can call
// this before it knows whether the message is readable.
Guid client_id_of(std::string_view message) {
    Guid id;
    if (message.size() >= kHeaderSize && message.substr(0, kSignature.size()) == kSignature) {
        std::memcpy(id.bytes.data(), message.data() + 12, id.bytes.size());
    }
    return id;
}

MessageReader::MessageReader(std::string_view message, const MessageOptions& options, MemoryAccount* memory)
    : memory_(memory) {
    // Must come first: the signature, flag and kind accesses below rely on the full 28 bytes being
    // there.
    if (message.size() < kHeaderSize) fail_read();
    if (message.substr(0, kSignature.size()) != kSignature) fail_header(message);
    const auto flags = static_cast<std::uint8_t>(message[5]);
    kind_ = static_cast<MessageKind>(message[6]);
    client_id_ = client_id_of(message);

    // A view into the caller's message, which must outlive the reader unless the body is
    // compressed; then the view is moved to inflated_, which the reader owns.
    body_ = message.substr(kHeaderSize);
    if (flags & 1) {
        inflated_ = inflate_zlib(body_, options.max_inflated_size, [this](std::size_t grown) { charge(grown); });
        body_ = inflated_;
    }

    // This throws, so no reader is ever constructed for an error message. A kind outside the enum
    // passes both tests with empty names, which the dispatcher refuses.
    if (kind_ == MessageKind::error) raise_error_reply();
    if (kind_ == MessageKind::message || kind_ == MessageKind::event) {
        interface_name_ = read_name(kNameLimit);
        message_name_ = read_name(kNameLimit);
    }
}

void MessageReader::raise_error_reply() {
    const std::string kind = read_name(kNameLimit);
    const std::string text = codepage::cp1252_to_utf8(read_name(kErrorTextLimit));
    // A kind that find_error_kind does not know is raised as EROUnregisteredServerException, with
    // the server's text kept.
    throw Error(find_error_kind(kind).value_or("EROUnregisteredServerException"),
                "An exception was raised on the server: " + text);
}

void MessageReader::charge(std::size_t bytes) {
    // Small amounts are gathered so that the shared budget is not touched for each value. Two
    // charges of 40,000 bytes: the first stays in uncharged_, the second brings it to 80,000, past
    // the 65,536 step, and all 80,000 are taken at once. Without an account the sum is just reset.
    uncharged_ += bytes;
    if (uncharged_ < kChargeStep) return;
    if (memory_ != nullptr && !memory_->take(uncharged_))
        throw Error("EROException", kMemoryBusy);
    uncharged_ = 0;
}

std::string MessageReader::counted(std::string text) {
    // A text short enough for the string's internal buffer has no allocation to charge; for others
    // the extra byte is the terminator.
    if (text.capacity() > std::string().capacity()) charge(text.capacity() + 1);
    return text;
}

std::string_view MessageReader::take(std::size_t size) {
    // Compared with what remains rather than by adding to pos_, so a huge size cannot overflow the
    // check.
    if (size > remaining()) fail_read();
    const std::string_view bytes = body_.substr(pos_, size);
    pos_ += size;
    return bytes;
}

std::uint32_t MessageReader::read_u32() {
    const auto b = take(4);
    std::uint32_t v = 0;
    // Starts from the last byte, the highest: 01 02 00 00 gives 0x0201, or 513. The cast keeps a
    // byte above 127 from being sign-extended where char is signed.
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(b[i]);
    return v;
}

std::uint64_t MessageReader::read_u64() {
    const auto b = take(8);
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(b[i]);
    return v;
}

std::int32_t MessageReader::read_integer() { return static_cast<std::int32_t>(read_u32()); }
std::int64_t MessageReader::read_int64() { return static_cast<std::int64_t>(read_u64()); }
double MessageReader::read_double() { return std::bit_cast<double>(read_u64()); }
Currency MessageReader::read_currency() { return Currency{read_int64()}; }

// Only the first (lowest) byte of the four counts.
bool MessageReader::read_boolean() { return take(4)[0] != 0; }
std::uint8_t MessageReader::read_enum() { return static_cast<std::uint8_t>(take(4)[0]); }

bool MessageReader::read_presence() { return take(1)[0] != 0; }

std::string MessageReader::read_name(std::int32_t limit) {
    if (remaining() < 4) throw Error("EROException", "Unexpected end of stream.");
    const std::int32_t size = read_integer();
    // The limit is tested before any bytes are taken; a negative or zero length is an empty name,
    // not an error.
    if (size > limit) fail_length(size);
    if (size <= 0) return {};
    return std::string(take(static_cast<std::size_t>(size)));
}

// A count of `unit_size`-byte units, then the units; a count of 0 or less is an empty text.
std::string_view MessageReader::read_text_bytes(std::size_t unit_size) {
    const std::int32_t count = read_integer();
    if (count <= 0) return {};
    const std::size_t size = static_cast<std::size_t>(count) * unit_size;
    // Tested against the whole body; take() then tests against what is left. With a 100-byte body
    // and 10 bytes left, 51 two-byte units fail here as an invalid length, while 50 pass and fail
    // in take() as a read error.
    if (size > body_.size()) fail_length(count);
    return take(size);
}

std::string MessageReader::read_ansi_string() { return counted(codepage::cp1252_to_utf8(read_text_bytes(1))); }
std::string MessageReader::read_utf8_string() { return counted(std::string(read_text_bytes(1))); }
std::string MessageReader::read_wide_string() { return counted(codepage::utf16le_to_utf8(read_text_bytes(2))); }

Nested<Binary> MessageReader::read_binary() {
    // A zero presence byte ends the value, with no length after it. Unlike in the texts, a
    // negative length is an error here.
    if (!read_presence()) return {};
    const std::int32_t count = read_integer();
    if (count < 0 || static_cast<std::size_t>(count) > body_.size()) fail_length(count);
    return counted(Binary(take(static_cast<std::size_t>(count))));
}

std::int32_t MessageReader::read_count(std::size_t min_element_size) {
    const std::int32_t count = read_integer();
    if (count < 0) throw Error("ERangeError", "Range check error");
    // min_element_size must not be 0. With 100 bytes left and elements of at least 4 bytes, 25 is
    // the highest count accepted, so a caller may size a list by the result. Dividing avoids the
    // overflow that multiplying the count could cause.
    if (static_cast<std::size_t>(count) > remaining() / min_element_size) fail_count(count);
    return count;
}

void MessageReader::expect_type(const TypeInfo& declared) {
    const std::string name = read_name(kNameLimit);
    const TypeInfo* found = find_type(name);
    if (found == nullptr) throw Error("EROException", fmt::format("Unknown class \"{}\" found in stream.", name));
    // Compared by address: only the declared type's own TypeInfo passes, and another known type is
    // refused whatever its relation to it.
    if (found != &declared) {
        throw Error("EROException",
                    fmt::format("Unexpected class found in stream; class \"{}\" does not descend from \"{}\".",
                                name, declared.name));
    }
}

void MessageReader::read_fields(const TypeInfo& type, void* record) {
    // wire_order holds indexes into fields, so the order on the wire may differ from that of the
    // table. `record` must point to an object of the type that `type` describes.
    for (const std::uint16_t index : type.wire_order) type.fields[index].read(*this, record);
}

Variant MessageReader::read_variant() { return read_variant_value(false); }

Variant MessageReader::read_variant_value(bool in_array) {
    using namespace variant_code;
    Variant v;
    v.code = read_integer();
    switch (v.code) {
    // These codes have no payload; the value stays as default-constructed.
    case empty: case null: case not_given: break;
    case int8: v.value = std::int64_t{static_cast<std::int8_t>(take(1)[0])}; break;
    case uint8: v.value = std::int64_t{static_cast<std::uint8_t>(take(1)[0])}; break;
    case int16: case uint16: {
        const auto b = take(2);
        const auto bits = static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[0]) | static_cast<std::uint8_t>(b[1]) << 8);
        // Integers of each width are widened to int64, so signedness must be settled first: bytes
        // FF FF become -1 as int16 and 65535 as uint16.
        v.value = v.code == int16 ? std::int64_t{static_cast<std::int16_t>(bits)} : std::int64_t{bits};
        break;
    }
    case int32: v.value = std::int64_t{read_integer()}; break;
    case uint32: v.value = std::int64_t{read_u32()}; break;
    case int64: case currency: v.value = read_int64(); break;
    case single: v.value = double{std::bit_cast<float>(read_u32())}; break;
    case double_: case date: v.value = read_double(); break;
    // A boolean takes one byte as an array element but four on its own; reading the wrong width
    // would shift every value after it.
    case boolean: v.value = in_array ? take(1)[0] != 0 : read_boolean(); break;
    case wide_text: case unicode_text: v.value = read_utf8_string(); break;
    case ansi_text: v.value = read_ansi_string(); break;
    case byte_array: {
        const std::int32_t count = read_integer();
        if (count < 0 || static_cast<std::size_t>(count) > remaining()) fail_count(count);
        v.value = counted(std::string(take(static_cast<std::size_t>(count))));
        break;
    }
    default: {
        // An array's code is `array` plus an element code. That code is only checked here; each
        // element is then read by the code it carries itself, so it may be an array too, and Depth
        // bounds the recursion.
        if (v.code < array || !is_array_element_code(v.code - array)) fail_variant(v.code);
        const Depth depth(*this);
        VariantArray a;
        a.lower_bound = read_integer();
        const std::int32_t upper = read_integer();
        // Every element carries at least its 4-byte code.
        const std::int64_t count = std::int64_t{upper} - a.lower_bound + 1;
        // Bounds 0 and 2 give 3 elements, 1 and 0 an empty array, 5 and 3 give -1 and fail. The
        // 64-bit arithmetic keeps extreme bounds from overflowing.
        if (count < 0 || static_cast<std::uint64_t>(count) > remaining() / 4) fail_count(count);
        // Charged before reserve(), so the budget can refuse the array before it is allocated: an
        // element of 4 bytes on the wire takes a whole Variant in memory.
        charge(static_cast<std::size_t>(count) * sizeof(Variant));
        a.elements.reserve(static_cast<std::size_t>(count));
        for (std::int64_t i = 0; i < count; ++i) a.elements.push_back(read_variant_value(true));
        v.value = std::move(a);
        break;
    }
    }
    return v;
}

}  // namespace zelvantas::remoting
