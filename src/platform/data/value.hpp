#pragma once
// A parameter value or a field value as the drivers exchange it: NULL, text, a whole number or a
// double. Date-times travel as ISO-8601 text, Booleans as 0/1. A binary parameter (for a BLOB /
// bytea column) is Bytes; the drivers read binary fields back as text holding their bytes.
#include <cstdint>
#include <string>
#include <variant>

namespace zelvantas::data {

// Bytes bound as binary: kept whole (trailing blanks and zero bytes included), never as text.
struct Bytes {
    std::string bytes;
    friend bool operator==(const Bytes&, const Bytes&) = default;
};

using Value = std::variant<std::monostate, std::string, std::int64_t, double, Bytes>;

// The conversions of field reads (Bytes read as the text of their bytes). NULL reads as empty text, 0, 0.0, the OLE date 0 or false;
// text that is no valid number or date throws Error("EConvertError", ...).
std::string value_as_text(const Value& v);
std::int32_t value_as_integer(const Value& v);
double value_as_double(const Value& v);
double value_as_date_time(const Value& v);
bool value_as_boolean(const Value& v);

}  // namespace zelvantas::data
