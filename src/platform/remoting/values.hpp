#pragma once
// Value types of the service definitions that C++ has no direct match for.
#include <compare>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace zelvantas::remoting {

// The bytes of a `Binary` value.
using Binary = std::string;

// A `Currency` amount: the amount times 10,000.
struct Currency {
    std::int64_t scaled = 0;
    auto operator<=>(const Currency&) const = default;
};

// Type codes of `Variant` values as they travel.
namespace variant_code {
inline constexpr std::int32_t empty = 0;
inline constexpr std::int32_t null = 1;
inline constexpr std::int32_t int16 = 2;
inline constexpr std::int32_t int32 = 3;
inline constexpr std::int32_t single = 4;
inline constexpr std::int32_t double_ = 5;
inline constexpr std::int32_t currency = 6;
inline constexpr std::int32_t date = 7;
inline constexpr std::int32_t wide_text = 8;  // travels as UTF-8
inline constexpr std::int32_t not_given = 10;  // the "parameter not given" marker
inline constexpr std::int32_t boolean = 11;
inline constexpr std::int32_t variant = 12;  // only as the element type of an array
inline constexpr std::int32_t int8 = 16;
inline constexpr std::int32_t uint8 = 17;
inline constexpr std::int32_t uint16 = 18;
inline constexpr std::int32_t uint32 = 19;
inline constexpr std::int32_t int64 = 20;
inline constexpr std::int32_t ansi_text = 256;  // Windows-1252 on the wire
inline constexpr std::int32_t unicode_text = 258;  // travels as UTF-8
inline constexpr std::int32_t array = 0x2000;  // array + element code: an array of variants
inline constexpr std::int32_t byte_array = 0x2011;
}  // namespace variant_code

// Whether a variant array may declare `code` as its element type.
constexpr bool is_array_element_code(std::int32_t code) {
    using namespace variant_code;
    switch (code) {
    case empty: case null: case not_given: case int16: case uint16: case int32: case uint32:
    case int8: case uint8: case int64: case single: case double_: case date: case currency:
    case boolean: case wide_text: case unicode_text: case ansi_text: case variant:
        return true;
    default:
        return false;
    }
}

struct Variant;

// The elements of a one-dimensional variant array, from its lower bound up.
struct VariantArray {
    std::int32_t lower_bound = 0;
    std::vector<Variant> elements;

    bool operator==(const VariantArray& other) const;
};

// A `Variant`: its type code and the value that goes with it:
// - empty, null, not_given: nothing (monostate);
// - the integer codes, currency (scaled by 10,000): int64;
// - single, double_, date: double;
// - boolean: bool;
// - the three text codes: UTF-8 text; byte_array: the bytes (std::string);
// - array + element code: VariantArray.
struct Variant {
    std::int32_t code = variant_code::empty;
    std::variant<std::monostate, std::int64_t, double, bool, std::string, VariantArray> value;

    bool operator==(const Variant&) const = default;
};

inline bool VariantArray::operator==(const VariantArray& other) const {
    return lower_bound == other.lower_bound && elements == other.elements;
}

}  // namespace zelvantas::remoting
