#pragma once
// The columns of a statement's rows: name, type and size, in order, as each driver reports them.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/data/value.hpp"

namespace zelvantas::data {

// The kinds of field values. The numbers are the type codes of the row stream (docs/row-stream.md).
enum class FieldType : std::uint8_t {
    Integer = 1,   // 32-bit
    LargeInt = 2,  // 64-bit
    Double = 3,
    Text = 4,      // UTF-8
    DateTime = 5,  // an OLE date
    Boolean = 6,
    Blob = 7,      // bytes
};

// "Integer", "LargeInt", "Double", "Text", "DateTime", "Boolean", "Blob".
std::string_view field_type_name(FieldType type);

struct Column {
    std::string name;
    FieldType type = FieldType::Text;
    // The declared maximum length of a text column; 0 when it has none.
    std::int32_t size = 0;

    bool operator==(const Column&) const = default;
};

// A value in the form of its field type: Integer, LargeInt and Boolean (0/1) as a whole number,
// Double and DateTime (an OLE date) as a double, Text and Blob as a string; NULL stays NULL.
// A value that is no number or date of the type throws Error("EConvertError", ...); a fraction
// is not taken as a whole number.
Value typed_value(const Value& value, FieldType type);

}  // namespace zelvantas::data
