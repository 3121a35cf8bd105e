#include "platform/system/text.hpp"

#include <algorithm>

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

// Names are mostly written in the same case on both sides: the bytes are compared whole first.
bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           (a == b || std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); }));
}

// FNV-1a over the letters in lower case.
std::size_t CaselessHash::operator()(std::string_view s) const {
    std::size_t hash = 14695981039346656037ull;
    for (const char c : s) {
        hash ^= static_cast<unsigned char>(lower(c));
        hash *= 1099511628211ull;
    }
    return hash;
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
