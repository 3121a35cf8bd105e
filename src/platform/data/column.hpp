#pragma once
// The columns of a statement's rows: name, type and size, in order, as each driver reports them.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/value.hpp"
#include "platform/system/text.hpp"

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

// Where each column of a statement's rows is, found by name ignoring letter case; a name that
// several columns bear finds the first of them. A statement's names never change while it stays
// prepared, so the drivers make this once for each statement they keep, and a field read by name
// costs one hash lookup instead of a search of every column. It holds positions only: it is
// searched with the columns it was made from (or a copy of them).
class ColumnNames {
public:
    explicit ColumnNames(const std::vector<Column>& columns);
    // The position of the first column called `name`; nullopt when no column is.
    std::optional<std::size_t> find(const std::vector<Column>& columns, std::string_view name) const;

private:
    // Open addressing: each slot holds the low half of a name's hash and its column's position
    // plus one (0: empty). Fewer than half of the slots are taken, so a search always ends.
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t position = 0;
    };
    // The slot that holds `name`, or the empty one where it would go.
    std::size_t slot_of(const std::vector<Column>& columns, std::string_view name, std::size_t hash) const;

    std::vector<Slot> slots_;
};

// A value in the form of its field type: Integer, LargeInt and Boolean (0/1) as a whole number,
// Double and DateTime (an OLE date) as a double, Text and Blob as a string; NULL stays NULL.
// A value that is no number or date of the type throws Error("EConvertError", ...); a fraction
// is not taken as a whole number.
Value typed_value(const Value& value, FieldType type);

}  // namespace zelvantas::data
