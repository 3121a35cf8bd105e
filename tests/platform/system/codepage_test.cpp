/*
 * Checks the conversions between Windows-1252, UTF-8 and UTF-16LE by round trips and by known byte
 * sequences. Valid 1252 text must survive both ways unchanged, while input that has no counterpart
 * or is malformed is replaced rather than reported as an error.
 */
#include "platform/system/codepage.hpp"

#include <gtest/gtest.h>

namespace zelvantas::codepage {
namespace {

TEST(Codepage, EveryWindows1252ByteRoundTrips) {
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    const std::string utf8 = cp1252_to_utf8(all);
    EXPECT_EQ(utf8_to_cp1252(utf8), all);
    // This holds for all 256 values only because the five bytes 1252 leaves undefined map to the
    // control characters of the same number.
    EXPECT_EQ(utf8_to_cp1252(utf16le_to_utf8(utf8_to_utf16le(utf8))), all);
}

TEST(Codepage, KnownCharacters) {
    struct Case { std::string bytes; std::string utf8; };
    const Case cases[] = {
        {"\xE1\xE9\xED\xF3\xFA\xF1\xD1", "áéíóúñÑ"},
        {"\x80", "€"},
        {"\x81\x8D\x8F\x90\x9D", "\u0081\u008D\u008F\u0090\u009D"},
        {"\x9F", "Ÿ"},
        {"", ""},
        // ASCII runs shorter than, as long as and longer than eight bytes, each ended by a character
        // that is not ASCII
        {"1234567\xE9", "1234567é"},
        {"12345678\xE9", "12345678é"},
        {"123456789012345\xF1 y 12345678901234567", "123456789012345ñ y 12345678901234567"},
        {"\xC1rbol de 16 bytes\x80", "Árbol de 16 bytes€"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cp1252_to_utf8(c.bytes), c.utf8);
        EXPECT_EQ(utf8_to_cp1252(c.utf8), c.bytes);
    }
}

TEST(Codepage, CharactersOutside1252BecomeQuestionMarks) {
    // One question mark stands for the whole character, not for each of its three UTF-8 bytes.
    EXPECT_EQ(utf8_to_cp1252("a\u4E2Db"), "a?b");
    EXPECT_EQ(utf8_to_cp1252("\U0001F600"), "?");
    EXPECT_EQ(utf8_to_cp1252("\xC3"), "?");          // truncated sequence
    EXPECT_EQ(utf8_to_cp1252("\xC0\x80x"), "?x");    // overlong form is malformed
}

TEST(Codepage, Utf16LittleEndian) {
    // The explicit length is needed because the text holds zero bytes, at which a plain literal
    // would end.
    EXPECT_EQ(utf8_to_utf16le("Añ"), std::string("A\0\xF1\0", 4));
    // 0x1F600 - 0x10000 = 0xF600 splits into 0x3D and 0x200, giving the surrogates D83D and DE00,
    // each low byte first.
    EXPECT_EQ(utf8_to_utf16le("\U0001F600"), std::string("\x3D\xD8\x00\xDE", 4));
    EXPECT_EQ(utf16le_to_utf8(std::string("\x3D\xD8\x00\xDE", 4)), "\U0001F600");
    EXPECT_EQ(utf16le_to_utf8(std::string("\x00\xD8", 2)), "\uFFFD");  // lone surrogate
    EXPECT_EQ(utf16le_to_utf8(std::string("A\0B", 3)), "A");           // odd byte ignored
}

}  // namespace
}  // namespace zelvantas::codepage
