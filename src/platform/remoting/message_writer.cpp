/*
 * Serialises values little-endian into one growing buffer whose first kHeaderSize bytes stay
 * reserved, so that the header can be filled in last without moving the body. Values carry no
 * field tags, so they must be written in exactly the order in which the reader takes them,
 * starting with the names the public constructor writes. Every length and count goes out as a
 * signed 32-bit integer and passes one range check first. finish() consumes the writer and yields
 * the message, with the body either in place or deflated behind a separate header.
 */
#include "platform/remoting/message_writer.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "platform/remoting/compression.hpp"
#include "platform/system/codepage.hpp"
#include "platform/system/error.hpp"

namespace zelvantas::remoting {
namespace {

[[noreturn]] void fail_variant(std::int32_t code) {
    throw Error("EROException", fmt::format("Unsupported variant type \"{}\"", code));
}

// Lengths travel as signed 32-bit integers, so 2147483647 is the largest that fits; a larger one
// throws instead of wrapping to a negative count.
std::int32_t checked_count(std::size_t count) {
    if (count > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        throw Error("EROException", fmt::format("A value of {} bytes or elements is too large for a message", count));
    }
    return static_cast<std::int32_t>(count);
}

}  // namespace

MessageWriter::MessageWriter() : data_(1024, '\0'), size_(kHeaderSize) {}

// The result points into data_ and holds only until the next grow, which may reallocate. With 1024
// bytes allocated, 1000 in use and n = 5000, doubling gives 2048, which is too small, so the
// buffer becomes 6000.
char* MessageWriter::grow(std::size_t n) {
    if (data_.size() - size_ < n) data_.resize(std::max(data_.size() * 2, size_ + n));
    char* at = data_.data() + size_;
    size_ += n;
    return at;
}

void MessageWriter::append(std::string_view bytes) {
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!bytes.empty()) std::memcpy(grow(bytes.size()), bytes.data(), bytes.size());
}

MessageWriter::MessageWriter(std::string_view interface_name, std::string_view message_name) : MessageWriter() {
    write_name(interface_name);
    write_name(message_name);
}

// Shifts make the byte order independent of the host: 258 is written as 02 01 00 00.
void MessageWriter::write_u32(std::uint32_t v) {
    char* b = grow(4);
    b[0] = static_cast<char>(v);
    b[1] = static_cast<char>(v >> 8);
    b[2] = static_cast<char>(v >> 16);
    b[3] = static_cast<char>(v >> 24);
}

void MessageWriter::write_byte(char b) { *grow(1) = b; }

void MessageWriter::write_u64(std::uint64_t v) {
    write_u32(static_cast<std::uint32_t>(v));
    write_u32(static_cast<std::uint32_t>(v >> 32));
}

void MessageWriter::write_integer(std::int32_t value) { write_u32(static_cast<std::uint32_t>(value)); }
void MessageWriter::write_int64(std::int64_t value) { write_u64(static_cast<std::uint64_t>(value)); }
void MessageWriter::write_double(double value) { write_u64(std::bit_cast<std::uint64_t>(value)); }
void MessageWriter::write_currency(Currency value) { write_int64(value.scaled); }
void MessageWriter::write_boolean(bool value) { write_u32(value ? 1 : 0); }
void MessageWriter::write_enum(std::int32_t ordinal) { write_integer(ordinal); }
void MessageWriter::write_absent() { write_byte('\0'); }

void MessageWriter::write_bytes(std::string_view bytes) {
    write_integer(checked_count(bytes.size()));
    append(bytes);
}

void MessageWriter::write_name(std::string_view name) { write_bytes(name); }
// The leading 1 marks the list as present, so an empty list (1, then a zero count) stays distinct
// from an absent one, which is a single 0 byte.
void MessageWriter::write_count(std::size_t count) {
    write_byte('\1');
    write_integer(checked_count(count));
}

void MessageWriter::write_ansi_string(std::string_view text) { write_bytes(codepage::utf8_to_cp1252(text)); }
void MessageWriter::write_utf8_string(std::string_view text) { write_bytes(text); }

void MessageWriter::write_wide_string(std::string_view text) {
    const std::string units = codepage::utf8_to_utf16le(text);
    // The count is in 16-bit units, not bytes or characters: a character outside the basic plane
    // takes 4 bytes and counts as 2.
    write_integer(checked_count(units.size() / 2));
    append(units);
}

void MessageWriter::write_binary(std::string_view bytes) {
    write_byte('\1');
    write_bytes(bytes);
}

void MessageWriter::write_present_type(const TypeInfo& type) { begin_record(type.name); }

void MessageWriter::begin_record(std::string_view type_name) {
    write_byte('\1');
    write_name(type_name);
}

// `record` is untyped, so it must point to an object of the very type that `type` describes;
// wire_order holds indices into fields.
void MessageWriter::write_fields(const TypeInfo& type, const void* record) {
    for (const std::uint16_t index : type.wire_order) type.fields[index].write(*this, record);
}

void MessageWriter::write_variant(const Variant& value) { write_variant_value(value, false); }

// Writes the code, then the value in the form that code implies. The code must match the
// alternative held in `v.value`, or std::get throws std::bad_variant_access. `in_array` changes
// only the width of booleans.
void MessageWriter::write_variant_value(const Variant& v, bool in_array) {
    using namespace variant_code;
    const auto integer = [&] { return std::get<std::int64_t>(v.value); };
    switch (v.code) {
    case empty: case null: case not_given:
        write_integer(v.code);
        break;
    case int8: case uint8:
        write_integer(v.code);
        write_byte(static_cast<char>(integer()));
        break;
    case int16: case uint16: {
        write_integer(v.code);
        // The conversion keeps the low 16 bits, so signed and unsigned values share one path: -2
        // becomes FE FF.
        const auto bits = static_cast<std::uint16_t>(integer());
        write_byte(static_cast<char>(bits));
        write_byte(static_cast<char>(bits >> 8));
        break;
    }
    case int32: case uint32:
        write_integer(v.code);
        write_u32(static_cast<std::uint32_t>(integer()));
        break;
    case int64: case currency:
        write_integer(v.code);
        write_int64(integer());
        break;
    case single:
        write_integer(v.code);
        write_u32(std::bit_cast<std::uint32_t>(static_cast<float>(std::get<double>(v.value))));
        break;
    case double_: case date:
        write_integer(v.code);
        write_double(std::get<double>(v.value));
        break;
    case boolean:
        write_integer(v.code);
        // A boolean takes one byte as an array element but four on its own.
        if (in_array) write_byte(std::get<bool>(v.value) ? '\1' : '\0');
        else write_boolean(std::get<bool>(v.value));
        break;
    case wide_text: case unicode_text:
        // Both codes go out as UTF-8 with a byte count, unlike write_wide_string, which writes
        // UTF-16 units.
        write_integer(v.code);
        write_utf8_string(std::get<std::string>(v.value));
        break;
    case ansi_text:
        write_integer(v.code);
        write_ansi_string(std::get<std::string>(v.value));
        break;
    case byte_array:
        write_integer(v.code);
        write_bytes(std::get<std::string>(v.value));
        break;
    default: {
        const auto* a = std::get_if<VariantArray>(&v.value);
        // What remains must be an array: the value has to hold one, and the code has to be `array`
        // plus a permitted element code. The lower limit is tested before the subtraction.
        if (a == nullptr || v.code < array || !is_array_element_code(v.code - array)) fail_variant(v.code);
        write_integer(v.code);
        write_integer(a->lower_bound);
        // The upper bound is inclusive and computed in 64 bits: lower bound 0 with 3 elements
        // gives 2, with none -1. A lower bound of 2147483647 with 2 elements would overflow 32
        // bits and is refused.
        const std::int64_t upper = std::int64_t{a->lower_bound} + static_cast<std::int64_t>(a->elements.size()) - 1;
        if (upper > std::numeric_limits<std::int32_t>::max()) fail_variant(v.code);
        write_integer(static_cast<std::int32_t>(upper));
        // Each element repeats its own code before its value.
        for (const Variant& element : a->elements) write_variant_value(element, true);
        break;
    }
    }
}

std::string MessageWriter::finish(const Guid& client_id, const MessageOptions& options, MessageKind kind) && {
    // Drops the spare room first; otherwise its zero bytes would be sent or deflated as part of
    // the body.
    data_.resize(size_);
    const std::size_t body_size = size_ - kHeaderSize;
    const bool compress = options.use_compression && body_size >= options.min_size_for_compression;
    std::string header(kSignature);
    header.push_back(compress ? '\1' : '\0');
    header.push_back(static_cast<char>(kind));
    header.append(5, '\0');
    header.append(reinterpret_cast<const char*>(client_id.bytes.data()), client_id.bytes.size());
    if (compress) return header + deflate_zlib(std::string_view(data_).substr(kHeaderSize));
    data_.replace(0, kHeaderSize, header);
    // data_ is a member, so without the move the whole message would be copied.
    return std::move(data_);
}

std::string write_error_message(std::string_view kind, std::string_view text, const Guid& client_id,
                                const MessageOptions& options) {
    // The private constructor writes no interface or message name, so the body begins directly
    // with the error kind.
    MessageWriter writer;
    writer.write_name(kind);
    writer.write_bytes(codepage::utf8_to_cp1252(text));
    return std::move(writer).finish(client_id, options, MessageKind::error);
}

}  // namespace zelvantas::remoting
