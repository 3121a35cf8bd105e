/*
 * Converts text between Windows-1252, UTF-8 and UTF-16, with a code point as the common middle
 * form. UTF-8 beyond plain ASCII runs is read by next_code_point and written by append_utf8, so
 * the rules for malformed text sit in one place. The two 1252 directions copy ASCII runs whole and
 * convert singly only the character that stops a run. The UTF-16LE pair just splits or joins bytes
 * and leaves surrogates to the UTF-16 pair. Nothing is kept between calls, so a character cut
 * across two inputs is not put together again.
 */
#include "platform/system/codepage.hpp"

#include <array>
#include <cstdint>
#include <cstring>

namespace zelvantas::codepage {
namespace {

// 0x80..0x9F of Windows-1252; the undefined bytes keep their C1 value so that they round-trip.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Only 0x80 to 0x9F needs the table: byte 0x80 gives U+20AC, while 0xE9 is U+00E9 as it stands.
char32_t cp1252_char(unsigned char byte) {
    if (byte >= 0x80 && byte <= 0x9F) return kHighControls[byte - 0x80];
    return byte;
}

constexpr char32_t kReplacement = 0xFFFD;

// Appends the run of ASCII bytes of `s` that starts at `pos` (the same in both encodings: most of
// a text, all of a base64 image) to `out`, looking at eight bytes at a time; where the run ends.
std::size_t append_ascii_run(std::string& out, std::string_view s, std::size_t pos) {
    std::size_t end = pos;
    // The bound is a sum because s.size() - 8 would wrap round for a text shorter than eight
    // bytes.
    for (; end + 8 <= s.size(); end += 8) {
        std::uint64_t word;
        // memcpy may read from an unaligned address, which a cast pointer may not.
        std::memcpy(&word, s.data() + end, sizeof word);
        // A non-ASCII byte has its top bit set, so one test covers all eight in either byte order;
        // the loop below finds which byte it was.
        if (word & 0x8080808080808080u) break;
    }
    while (end < s.size() && static_cast<unsigned char>(s[end]) < 0x80) ++end;
    out.append(s.data() + pos, end - pos);
    return end;
}

}  // namespace

bool cp1252_byte(char32_t cp, unsigned char& byte) {
    // U+0080 to U+009F must go through the table: U+0081 is found there as byte 0x81, but U+0080
    // is not, since byte 0x80 means U+20AC.
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
        byte = static_cast<unsigned char>(cp);
        return true;
    }
    for (std::size_t i = 0; i < kHighControls.size(); ++i) {
        if (kHighControls[i] == cp) {
            byte = static_cast<unsigned char>(0x80 + i);
            return true;
        }
    }
    return false;
}

// Needs pos < s.size(). Each call consumes at least the lead byte, so a loop over malformed text
// still ends.
char32_t next_code_point(std::string_view s, std::size_t& pos) {
    const auto lead = static_cast<unsigned char>(s[pos++]);
    if (lead < 0x80) return lead;
    int extra;
    char32_t cp;
    char32_t min;
    // The lead byte tells how many bytes follow, and `min` is the smallest value that needs that
    // length. For E2 82 AC, cp goes from 0x2 to 0x82 to 0x20AC.
    if ((lead & 0xE0) == 0xC0) { extra = 1; cp = lead & 0x1F; min = 0x80; }
    else if ((lead & 0xF0) == 0xE0) { extra = 2; cp = lead & 0x0F; min = 0x800; }
    else if ((lead & 0xF8) == 0xF0) { extra = 3; cp = lead & 0x07; min = 0x10000; }
    else return kReplacement;
    for (int i = 0; i < extra; ++i) {
        if (pos >= s.size()) return kReplacement;
        const auto c = static_cast<unsigned char>(s[pos]);
        // The offending byte is not consumed, as it may start the next character: C3 41 gives
        // U+FFFD and then "A".
        if ((c & 0xC0) != 0x80) return kReplacement;
        cp = (cp << 6) | (c & 0x3F);
        ++pos;
    }
    // Refuses overlong forms (C0 80 would give 0, below 0x80), values past the Unicode range and
    // encoded surrogates.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kReplacement;
    return cp;
}

// Picks the shortest form: U+00E9 becomes C3 A9. Surrogates are not filtered here, so
// utf16_to_utf8 replaces unpaired ones before it calls.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string cp1252_to_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    for (std::size_t pos = 0; pos < bytes.size();) {
        pos = append_ascii_run(out, bytes, pos);
        if (pos < bytes.size()) append_utf8(out, cp1252_char(static_cast<unsigned char>(bytes[pos++])));
    }
    return out;
}

std::string utf8_to_cp1252(std::string_view utf8, char replacement) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t pos = 0; pos < utf8.size();) {
        pos = append_ascii_run(out, utf8, pos);
        // The run may have reached the end, where next_code_point has no byte to read.
        if (pos == utf8.size()) break;
        unsigned char byte;
        out.push_back(cp1252_byte(next_code_point(utf8, pos), byte) ? static_cast<char>(byte)
                                                                    : replacement);
    }
    return out;
}

std::u16string utf8_to_utf16(std::string_view utf8) {
    std::u16string out;
    // Enough for any input: no sequence gives more units than it has bytes.
    out.reserve(utf8.size());
    for (std::size_t pos = 0; pos < utf8.size();) {
        const char32_t cp = next_code_point(utf8, pos);
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600, whose upper and lower ten bits give D83D and DE00.
            const char32_t v = cp - 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string utf16_to_utf8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        const char16_t u = utf16[i];
        // A high surrogate counts only with a low one right after it; otherwise it alone is
        // replaced and the next unit is looked at afresh.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            append_utf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (utf16[i + 1] - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            append_utf8(out, kReplacement);
        } else {
            append_utf8(out, u);
        }
    }
    return out;
}

std::string utf8_to_utf16le(std::string_view utf8) {
    const std::u16string units = utf8_to_utf16(utf8);
    std::string out;
    out.reserve(units.size() * 2);
    // Shifts put the low byte first whatever the byte order of the machine: U+20AC becomes AC 20.
    for (char16_t u : units) {
        out.push_back(static_cast<char>(u & 0xFF));
        out.push_back(static_cast<char>(u >> 8));
    }
    return out;
}

std::string utf16le_to_utf8(std::string_view bytes) {
    std::u16string units;
    units.reserve(bytes.size() / 2);
    // An odd last byte forms no unit and is left out.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        // Without the unsigned casts, a low byte of 0x80 or more could be sign-extended and
        // overwrite the high byte.
        units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                              (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    }
    return utf16_to_utf8(units);
}

}  // namespace zelvantas::codepage
