/*
 * Turns headers, counts, texts, field definitions and rows into bytes and back. Writer appends to
 * one string. Reader walks a view of the input with one position that moves only in take(), where
 * the bounds check sits, so a short input ends in an Error instead of a read past the end. Items
 * carry no tags, so both sides must go through them in the same order, and a row can be read back
 * only with the columns it was written with.
 */
#include "platform/data/stream_codec.hpp"

#include <bit>
#include <cstring>
#include <limits>

#include "platform/data/errors.hpp"
#include "platform/system/error.hpp"

namespace zelvantas::data::codec {
namespace {

// Numbers are copied between memory and stream without swapping bytes, so a big-endian host would
// produce a different format.
static_assert(std::endian::native == std::endian::little, "the formats are little-endian");

// The smallest encoding of a field definition: empty name, type, size.
constexpr std::size_t kMinColumnSize = 4 + 1 + 4;

// Takes Integer as the lowest and Blob as the highest code: a field type added outside that range
// would be refused by Reader::columns().
bool known_type(std::uint8_t code) {
    return code >= std::uint8_t(FieldType::Integer) && code <= std::uint8_t(FieldType::Blob);
}

}  // namespace

// The magic goes out bare, with no length before it, so the reader has to know it beforehand.
void Writer::header(std::string_view magic, std::uint16_t version) {
    out_.append(magic);
    raw(&version, sizeof version);
}

void Writer::u8(std::uint8_t v) { raw(&v, 1); }
void Writer::u32(std::uint32_t v) { raw(&v, sizeof v); }

void Writer::count(std::size_t n) {
    if (n > std::numeric_limits<std::uint32_t>::max())
        throw Error(std::string(kDataAccessError), "Too many items for one stream");
    u32(std::uint32_t(n));
}

// The place is an offset and not a pointer, because out_ may move in memory as later items are
// appended.
std::size_t Writer::count_to_come() {
    const std::size_t place = out_.size();
    u32(0);
    return place;
}

void Writer::set_count(std::size_t place, std::size_t n) {
    if (n > std::numeric_limits<std::uint32_t>::max())
        throw Error(std::string(kDataAccessError), "Too many items for one stream");
    const auto value = std::uint32_t(n);
    // Overwrites the four placeholder bytes, so `place` must come from count_to_come() on this
    // writer, before take() moves the string away.
    std::memcpy(out_.data() + place, &value, sizeof value);
}

// The length counts bytes, not characters: "ab" becomes 02 00 00 00 61 62.
void Writer::text(std::string_view bytes) {
    count(bytes.size());
    out_.append(bytes);
}

void Writer::columns(const std::vector<Column>& columns) {
    count(columns.size());
    for (const Column& c : columns) {
        text(c.name);
        u8(std::uint8_t(c.type));
        raw(&c.size, sizeof c.size);
    }
}

void Writer::row(const std::vector<Column>& columns, const std::vector<Value>& values) {
    if (values.size() != columns.size())
        throw Error(std::string(kDataAccessError), "A row has " + std::to_string(values.size()) +
                                                       " values for " + std::to_string(columns.size()) +
                                                       " fields");
    for (std::size_t c = 0; c < columns.size(); ++c) {
        const Value v = typed_value(values[c], columns[c].type);
        // A null is its marker alone: an Integer 5 followed by a null takes six bytes, 01 05 00 00
        // 00 and 00.
        if (std::holds_alternative<std::monostate>(v)) {
            u8(0);
            continue;
        }
        u8(1);
        switch (columns[c].type) {
            case FieldType::Integer: {
                const auto n = std::int32_t(std::get<std::int64_t>(v));
                raw(&n, sizeof n);
                break;
            }
            case FieldType::LargeInt: raw(&std::get<std::int64_t>(v), sizeof(std::int64_t)); break;
            case FieldType::Double:
            case FieldType::DateTime: raw(&std::get<double>(v), sizeof(double)); break;
            case FieldType::Boolean: u8(std::uint8_t(std::get<std::int64_t>(v))); break;
            case FieldType::Text:
            case FieldType::Blob: text(std::get<std::string>(v)); break;
        }
    }
}

// The position is the one after the last successful take(): a wrong marker at byte 10 is reported
// at byte 11, while data that ends too early is reported where the unfinished item starts.
void Reader::fail(const std::string& problem) const {
    throw Error(std::string(kDataAccessError), "Invalid " + std::string(what_) + ": " + problem +
                                                   " (at byte " + std::to_string(position_) + ")");
}

std::string_view Reader::take(std::size_t size, std::string_view item) {
    // Compares with the bytes left rather than adding `size` to position_, which a huge length
    // could overflow. The subtraction cannot wrap, as position_ never passes the end.
    if (size > input_.size() - position_) fail("the data ends inside " + std::string(item));
    const std::string_view out = input_.substr(position_, size);
    position_ += size;
    return out;
}

void Reader::header(std::string_view magic, std::uint16_t version) {
    // An input shorter than the magic is compared as it is, so it fails as not beginning with the
    // magic rather than as ending early.
    if (take(std::min(magic.size(), input_.size()), "the header") != magic)
        fail("it does not begin with \"" + std::string(magic) + "\"");
    std::uint16_t found = 0;
    // Copied with memcpy because the bytes in the view need not be aligned for the number.
    std::memcpy(&found, take(sizeof found, "the header").data(), sizeof found);
    if (found != version)
        fail("version " + std::to_string(found) + " is not supported (this reader knows version " +
             std::to_string(version) + ")");
}

std::uint8_t Reader::u8() { return std::uint8_t(take(1, "a marker")[0]); }

std::uint32_t Reader::u32(std::string_view item) {
    std::uint32_t v = 0;
    std::memcpy(&v, take(sizeof v, item).data(), sizeof v);
    return v;
}

std::size_t Reader::count(std::size_t min_size, std::string_view items) {
    const std::size_t n = u32("a count");
    // Also keeps the division below from dividing by zero.
    if (n > 0 && min_size == 0) fail(std::to_string(n) + " " + std::string(items) + " of no size");
    // Divides instead of multiplying, so a large count cannot overflow: with 20 bytes left and a
    // min_size of 9, two items pass and three are refused.
    if (n > 0 && n > (input_.size() - position_) / min_size)
        fail(std::to_string(n) + " " + std::string(items) + " cannot fit in the " +
             std::to_string(input_.size() - position_) + " bytes left");
    return n;
}

std::string Reader::text(std::string_view item) {
    const std::size_t length = u32(item);
    // take() checks the length before the string is built, so a false length allocates nothing.
    return std::string(take(length, item));
}

std::vector<Column> Reader::columns() {
    const std::size_t n = count(kMinColumnSize, "fields");
    std::vector<Column> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        Column c;
        c.name = text("a field name");
        const std::uint8_t type = u8();
        if (!known_type(type)) fail("unknown field type " + std::to_string(type));
        c.type = FieldType(type);
        std::memcpy(&c.size, take(sizeof c.size, "a field size").data(), sizeof c.size);
        if (c.size < 0) fail("negative field size");
        out.push_back(std::move(c));
    }
    return out;
}

std::vector<Value> Reader::row(const std::vector<Column>& columns) {
    std::vector<Value> out;
    out.reserve(columns.size());  // the caller's count checked one byte per value at least
    for (const Column& c : columns) {
        const std::uint8_t marker = u8();
        if (marker == 0) {
            out.emplace_back();
            continue;
        }
        if (marker != 1) fail("value marker " + std::to_string(marker) + " is neither 0 nor 1");
        switch (c.type) {
            case FieldType::Integer: {
                std::int32_t n = 0;
                std::memcpy(&n, take(sizeof n, "an Integer value").data(), sizeof n);
                // Widened, as a Value holds whole numbers in 64 bits; the stream keeps only four
                // bytes for this type.
                out.emplace_back(std::int64_t{n});
                break;
            }
            case FieldType::LargeInt: {
                std::int64_t n = 0;
                std::memcpy(&n, take(sizeof n, "a LargeInt value").data(), sizeof n);
                out.emplace_back(n);
                break;
            }
            case FieldType::Double:
            case FieldType::DateTime: {
                double d = 0;
                std::memcpy(&d, take(sizeof d, "a Double or DateTime value").data(), sizeof d);
                out.emplace_back(d);
                break;
            }
            case FieldType::Boolean: {
                const std::uint8_t b = u8();
                if (b > 1) fail("Boolean value " + std::to_string(b) + " is neither 0 nor 1");
                out.emplace_back(std::int64_t{b});
                break;
            }
            case FieldType::Text:
            case FieldType::Blob: out.emplace_back(text("a Text or Blob value")); break;
        }
    }
    return out;
}

// Meant for after the last item: until then the unread items themselves count as bytes too many.
void Reader::end() {
    if (position_ != input_.size())
        fail(std::to_string(input_.size() - position_) + " bytes after the end");
}

}  // namespace zelvantas::data::codec
