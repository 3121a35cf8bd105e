/*
 * Generates, parses and prints 16-byte identifiers. parse() and to_string() go through the same
 * position table between text and wire order, so each undoes the other, except that printing
 * always gives upper-case digits.
 */
#include "platform/remoting/guid.hpp"

#include <random>

#include "platform/system/error.hpp"
#include "platform/system/text.hpp"

namespace zelvantas::remoting {
namespace {

// Position in `bytes` of each hex pair of the text form, in text order: the first three groups
// are little-endian on the wire, so their text reads the bytes backwards.
constexpr std::array<int, 16> kTextOrder = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

Guid Guid::generate() {
    // One device per thread, so concurrent callers share nothing and need no lock.
    static thread_local std::random_device device;
    Guid g;
    for (std::size_t i = 0; i < g.bytes.size(); i += 4) {
        const std::uint32_t r = device();
        for (std::size_t k = 0; k < 4; ++k) g.bytes[i + k] = static_cast<std::uint8_t>(r >> (8 * k));
    }
    // Byte 7 is the high byte of the little-endian third group, so its upper half is that group's
    // first digit in the text: 0xAB becomes 0x4B.
    g.bytes[7] = static_cast<std::uint8_t>((g.bytes[7] & 0x0F) | 0x40);  // version 4
    g.bytes[8] = static_cast<std::uint8_t>((g.bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return g;
}

Guid Guid::parse(std::string_view text) {
    const auto fail = [&]() -> Guid {
        throw Error("EConvertError", "'" + zelvantas::text::quote_prefix(text) + "' is not a valid GUID value");
    };
    // 32 digits, 4 hyphens and 2 braces make 38. Checking this first keeps every index below, pos
    // + 1 included, inside the text.
    if (text.size() != 38 || text.front() != '{' || text.back() != '}') return fail();
    Guid g;
    std::size_t pos = 1;
    for (std::size_t i = 0; i < 16; ++i) {
        // Where the hyphens stand after groups of 8, 4, 4 and 4 digits, counting the opening brace
        // as position 0.
        if (pos == 9 || pos == 14 || pos == 19 || pos == 24) {
            if (text[pos] != '-') return fail();
            ++pos;
        }
        const int hi = hex_value(text[pos]);
        const int lo = hex_value(text[pos + 1]);
        if (hi < 0 || lo < 0) return fail();
        // For text starting "{01020304-", 01 goes to bytes[3] and 04 to bytes[0].
        g.bytes[kTextOrder[i]] = static_cast<std::uint8_t>(hi * 16 + lo);
        pos += 2;
    }
    return g;
}

std::string Guid::to_string() const {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out = "{";
    for (std::size_t i = 0; i < 16; ++i) {
        // i counts bytes, not digits: a hyphen before byte 4 follows 8 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        const std::uint8_t b = bytes[kTextOrder[i]];
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 0x0F]);
    }
    out.push_back('}');
    return out;
}

bool Guid::is_null() const {
    for (auto b : bytes) {
        if (b != 0) return false;
    }
    return true;
}

}  // namespace zelvantas::remoting
