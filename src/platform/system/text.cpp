#include "platform/system/text.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace zelvantas::text {
namespace {
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }
}  // namespace

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

std::string_view trim_right(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

namespace {

std::uint64_t load_word(const char* at) {
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

std::uint64_t load_half(const char* at) {
    std::uint32_t half;
    std::memcpy(&half, at, sizeof half);
    return half;
}

std::uint64_t byte_at(const char* at) { return static_cast<unsigned char>(*at); }

// A text shorter than eight bytes in one word: its first and last four bytes, or its first,
// middle and last byte.
std::uint64_t short_word(const char* p, std::size_t n) {
    if (n >= 4) return load_half(p) | load_half(p + n - 4) << 32;
    if (n > 0) return byte_at(p) | byte_at(p + n / 2) << 8 | byte_at(p + n - 1) << 16;
    return 0;
}

// lower() of each byte of `word`. A byte's high bit tells it is at least 'A', past 'Z', or not
// ASCII; the sums cannot carry into the next byte, as the high bits are cleared before them.
std::uint64_t lower_word(std::uint64_t word) {
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    const std::uint64_t low_bits = word & (0x7F * ones);
    const std::uint64_t from_a = low_bits + (0x80 - 'A') * ones;
    const std::uint64_t past_z = low_bits + (0x80 - 'Z' - 1) * ones;
    const std::uint64_t capitals = from_a & ~past_z & ~word & (0x80 * ones);
    return word | (capitals >> 2);
}

// Reads a text of `n` bytes a word at a time: its whole words from the start, then its last eight
// bytes (which may overlap the word before), or one short_word. Texts of the same length are read
// at the same places, so they are equal ignoring case when each pair of words is. `visit` gets
// the reader of each word in turn, read(text's data), and stops the reading by giving false.
template <typename Visit>
bool each_word(std::size_t n, Visit visit) {
    if (n < 8) return visit([n](const char* p) { return short_word(p, n); });
    for (std::size_t at = 0; at + 8 < n; at += 8)
        if (!visit([at](const char* p) { return load_word(p + at); })) return false;
    return visit([n](const char* p) { return load_word(p + n - 8); });
}

}  // namespace

// Names are mostly written in the same case on both sides: the words are compared as they are
// first.
bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && each_word(a.size(), [&](auto read) {
               const std::uint64_t x = read(a.data());
               const std::uint64_t y = read(b.data());
               return x == y || lower_word(x) == lower_word(y);
           });
}

// The words in lower case, each mixed in by a multiplication; the high half of the last product
// folded into the low half, which hash tables index by.
std::size_t CaselessHash::operator()(std::string_view s) const {
    std::uint64_t hash = s.size();
    each_word(s.size(), [&](auto read) {
        hash = (hash ^ lower_word(read(s.data()))) * 0x9E3779B97F4A7C15ull;
        return true;
    });
    return hash ^ (hash >> 32);
}

std::string to_upper_ascii(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), upper);
    return out;
}

std::string to_lower_ascii(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), lower);
    return out;
}

namespace {

bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

}  // namespace

std::size_t character_count(std::string_view utf8) {
    std::size_t count = 0;
    for (char byte : utf8) count += is_continuation(byte) ? 0 : 1;
    return count;
}

std::string first_characters(std::string_view utf8, std::size_t count) {
    std::size_t end = 0;
    for (std::size_t characters = 0; end < utf8.size() && characters < count; ++characters) {
        ++end;
        while (end < utf8.size() && is_continuation(utf8[end])) ++end;
    }
    return std::string(utf8.substr(0, end));
}

std::string quote_prefix(std::string_view input, std::size_t limit) {
    if (input.size() <= limit) return std::string(input);
    std::size_t end = limit;
    while (end > 0 && is_continuation(input[end])) --end;
    return std::string(input.substr(0, end)) + "...";
}

}  // namespace zelvantas::text
