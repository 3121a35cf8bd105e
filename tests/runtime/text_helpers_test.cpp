#include "runtime/text_helpers.hpp"

#include <gtest/gtest.h>

namespace zelvantas::runtime {
namespace {

TEST(CalculaSHA1, DigestOfTheWindows1252Bytes) {
    EXPECT_EQ(CalculaSHA1(""), "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709");
    EXPECT_EQ(CalculaSHA1("abc"), "A9993E364706816ABA3E25717850C26C9CD0D89D");
    // "é" is the single byte E9 in Windows-1252: SHA-1 of E9, not of the UTF-8 bytes C3 A9.
    EXPECT_EQ(CalculaSHA1("é"), "1599E9FA41EC68C80230491902786BEE889F5BCB");
}

TEST(CalculaSHA512, UpperCaseHexOfTheWindows1252Bytes) {
    // python3 -c 'import hashlib; print(hashlib.sha512(b"abc").hexdigest().upper())'
    EXPECT_EQ(CalculaSHA512("abc"),
              "DDAF35A193617ABACC417349AE20413112E6FA4E89A97EA20A9EEEE64B55D39A"
              "2192992A274FC1A836BA3C23A3FEEBBD454D4423643CE80E2A9AC94FA54CA49F");
    // python3 -c 'import hashlib; print(hashlib.sha512("ñ".encode("cp1252")).hexdigest().upper())'
    EXPECT_EQ(CalculaSHA512("ñ"),
              "27648C35473B37344C8815AFC2D79C86C90B0A746D899F8E60E7366AA19A911C"
              "C8FF18C5084288CA91C7AE248F1276A2D9A20664E844E58DA5BCE71AE29AD266");
    EXPECT_EQ(CalculaSHA512("").size(), 128u);
}

TEST(AlineaTexto, FitsIntoTheWidth) {
    const std::string text25 = "ABCDEFGHIJKLMNOPQRSTUVWXY";
    struct Case { std::string text; int width; int mode; unsigned char wrap; std::string expected; };
    const Case cases[] = {
        {"TOTAL", 10, 2, 0, "  TOTAL"},
        {"TOTAL", 10, 3, 0, "     TOTAL"},
        {"TOTAL", 10, 1, 0, "TOTAL     "},
        {"TOTAL", 11, 2, 0, "   TOTAL"},
        {text25, 10, 1, 1, "ABCDEFGHIJ\n\rKLMNOPQRST\n\rUVWXY     "},
        {text25, 10, 3, 1, "ABCDEFGHIJ\n\rKLMNOPQRST\n\r     UVWXY"},
        {text25, 10, 1, 0, "ABCDEFGHIJ"},
        {text25, 10, 1, 2, "ABCDEFGHIJ"},  // only 1 wraps
        {"ABCDEFGHIJ", 10, 2, 0, "ABCDEFGHIJ"},
        {"ABCDEFGHIJKLMNOPQRST", 10, 1, 1, "ABCDEFGHIJ\n\rKLMNOPQRST"},
        {"", 10, 2, 0, "     "},
        {"", 10, 1, 1, "          "},
        {"TOTAL", 10, 4, 0, "TOTAL"},
        {"TOTAL", 10, 0, 1, "TOTAL"},
        {"PEÑA", 6, 3, 0, "  PEÑA"},      // widths count 8-bit characters
        {"AÑOS", 2, 1, 0, "AÑ"},
        {"TOTAL", 0, 1, 1, ""},            // no endless loop on a width of 0
        {"TOTAL", -3, 2, 1, ""},
        {"TOTAL", 0, 1, 0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AlineaTexto(c.text, c.width, c.mode, c.wrap), c.expected)
            << c.text << " w=" << c.width << " mode=" << c.mode << " wrap=" << int(c.wrap);
}

TEST(EsTarjetaPrueba, ExactMatchOfTheConfiguredList) {
    // No public test number is a test card unless the installation lists it.
    EXPECT_TRUE(parse_test_cards(kTarjetasPruebaPorOmision).empty());
    const std::vector<std::string> listed = parse_test_cards("4111111111111111,4242424242424242");
    EXPECT_TRUE(EsTarjetaPrueba(listed, "4111111111111111"));
    EXPECT_FALSE(EsTarjetaPrueba(listed, "4111111111111111 "));
    EXPECT_FALSE(EsTarjetaPrueba(listed, "411111111111111"));
    EXPECT_FALSE(EsTarjetaPrueba(listed, ""));

    // Blanks around an entry are no part of it; an empty list or entry matches no card.
    const std::vector<std::string> configured = parse_test_cards("1234567812345678, 8765432187654321 ,,");
    EXPECT_EQ(configured, (std::vector<std::string>{"1234567812345678", "8765432187654321"}));
    EXPECT_TRUE(EsTarjetaPrueba(configured, "8765432187654321"));
    EXPECT_FALSE(EsTarjetaPrueba(configured, "4111111111111111"));
    EXPECT_TRUE(parse_test_cards("").empty());
    EXPECT_TRUE(parse_test_cards(" , ").empty());
}

}  // namespace
}  // namespace zelvantas::runtime
