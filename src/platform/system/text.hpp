#pragma once
// Small text utilities shared by the platform and runtime code.
#include <cstddef>
#include <string>
#include <string_view>

namespace zelvantas::text {

// Blanks, tabs, CR and LF removed at both ends.
std::string_view trim(std::string_view s);
// Only trailing blanks removed.
std::string_view trim_right(std::string_view s);
// ASCII case-insensitive equality (the keys of the system are plain ASCII).
bool iequals(std::string_view a, std::string_view b);
// Hash and equality of keys that ignore ASCII letter case, for hash containers searched by
// string_view as well.
struct CaselessHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const;
};
struct CaselessEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return iequals(a, b); }
};
std::string to_upper_ascii(std::string_view s);
std::string to_lower_ascii(std::string_view s);

// Characters of UTF-8 text (a multi-byte sequence counts once).
std::size_t character_count(std::string_view utf8);
// The first `count` characters of UTF-8 text: a multi-byte sequence is never cut in two.
std::string first_characters(std::string_view utf8, std::size_t count);

// Caller input quoted in an error message: at most `limit` bytes of it, cut at the start of a
// UTF-8 character and followed by "..." when cut, so that an error about a huge argument stays
// short enough to travel back and be read.
inline constexpr std::size_t kQuoteLimit = 100;
std::string quote_prefix(std::string_view input, std::size_t limit = kQuoteLimit);

}  // namespace zelvantas::text
