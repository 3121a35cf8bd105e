#pragma once
// Client and interface identifiers. The bytes are kept in the order they travel: the first group
// as a little-endian 32-bit number, the second and third as little-endian 16-bit numbers, then the
// last eight bytes as they are.
#include <array>
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

namespace zelvantas::remoting {

struct Guid {
    std::array<std::uint8_t, 16> bytes{};

    // A new random identifier (version 4).
    static Guid generate();
    // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", hex digits in either case; throws
    // Error("EConvertError", "'<text>' is not a valid GUID value").
    static Guid parse(std::string_view text);

    // The text form in braces with upper-case hex digits.
    std::string to_string() const;
    bool is_null() const;

    auto operator<=>(const Guid&) const = default;
};

}  // namespace zelvantas::remoting
