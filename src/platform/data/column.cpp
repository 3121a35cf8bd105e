/*
 * Converts values to the form of a column's field type and finds columns by name. typed_value
 * sends the integer types through whole_number, which refuses rather than rounds, and leaves the
 * others to the value_as functions. ColumnNames fills its hash table in the constructor and only
 * reads it in find. Both go through slot_of, so a lookup follows the same probe path as the
 * insertion did.
 */
#include "platform/data/column.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <limits>

#include "platform/system/error.hpp"
#include "platform/system/text.hpp"

namespace zelvantas::data {
namespace {

[[noreturn]] void not_an_integer(const Value& v) {
    throw Error("EConvertError", "'" + zelvantas::text::quote_prefix(value_as_text(v)) + "' is not a valid integer value");
}

// A whole number exactly: a fraction or text that is no whole number is refused, not rounded.
std::int64_t whole_number(const Value& v) {
    if (const auto* n = std::get_if<std::int64_t>(&v)) return *n;
    // NaN differs from itself, so the trunc test refuses it; infinity passes that test and is
    // stopped by the range test.
    if (const auto* d = std::get_if<double>(&v)) {
        // 2^63 is the first double past the 64-bit range.
        if (std::trunc(*d) != *d || std::fabs(*d) >= 9223372036854775808.0) not_an_integer(v);
        return static_cast<std::int64_t>(*d);
    }
    const std::string_view t = text::trim(std::get<std::string>(v));
    std::int64_t n = 0;
    const auto res = std::from_chars(t.data(), t.data() + t.size(), n);
    // The number must fill the trimmed text: "12.0" stops at the point and is refused, though the
    // double 12.0 is taken.
    if (t.empty() || res.ec != std::errc() || res.ptr != t.data() + t.size()) not_an_integer(v);
    return n;
}

}  // namespace

std::string_view field_type_name(FieldType type) {
    switch (type) {
        case FieldType::Integer: return "Integer";
        case FieldType::LargeInt: return "LargeInt";
        case FieldType::Double: return "Double";
        case FieldType::Text: return "Text";
        case FieldType::DateTime: return "DateTime";
        case FieldType::Boolean: return "Boolean";
        case FieldType::Blob: return "Blob";
    }
    return "Unknown";
}

Value typed_value(const Value& value, FieldType type) {
    // NULL has to leave here, because whole_number would throw on a value that holds neither
    // number nor string.
    if (std::holds_alternative<std::monostate>(value)) return value;
    switch (type) {
        case FieldType::Integer: {
            const std::int64_t n = whole_number(value);
            // 3000000000 is whole but too large for 32 bits: refused here, taken as LargeInt.
            if (n < std::numeric_limits<std::int32_t>::min() || n > std::numeric_limits<std::int32_t>::max())
                not_an_integer(value);
            return n;
        }
        case FieldType::LargeInt: return whole_number(value);
        case FieldType::Double: return value_as_double(value);
        case FieldType::DateTime: return value_as_date_time(value);
        case FieldType::Boolean: return std::int64_t{value_as_boolean(value) ? 1 : 0};
        case FieldType::Text:
        case FieldType::Blob: return value_as_text(value);
    }
    return value;
}

// A power of two lets slot_of mask the hash: 3 columns give 7, rounded up to 8 slots. No columns
// give one empty slot, where find ends at once.
ColumnNames::ColumnNames(const std::vector<Column>& columns) : slots_(std::bit_ceil(2 * columns.size() + 1)) {
    for (std::size_t position = 0; position < columns.size(); ++position) {
        const std::string& name = columns[position].name;
        const std::size_t hash = text::CaselessHash{}(name);
        // For a repeated name slot_of returns the slot already taken: with "ID" at positions 1 and
        // 3 it keeps 2, and find answers 1.
        Slot& slot = slots_[slot_of(columns, name, hash)];
        // A name already there keeps its first column.
        if (slot.position == 0) slot = {std::uint32_t(hash), std::uint32_t(position + 1)};
    }
}

std::optional<std::size_t> ColumnNames::find(const std::vector<Column>& columns, std::string_view name) const {
    const Slot& slot = slots_[slot_of(columns, name, text::CaselessHash{}(name))];
    if (slot.position == 0) return std::nullopt;
    return slot.position - 1;
}

std::size_t ColumnNames::slot_of(const std::vector<Column>& columns, std::string_view name, std::size_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = hash & mask;
    // Differing hashes spare the text comparison, but equal ones may still belong to different
    // names. After slot 7 of 8 the search wraps to slot 0.
    for (; slots_[at].position != 0; at = (at + 1) & mask)
        if (slots_[at].hash == std::uint32_t(hash) && text::iequals(columns[slots_[at].position - 1].name, name))
            break;
    return at;
}

}  // namespace zelvantas::data
