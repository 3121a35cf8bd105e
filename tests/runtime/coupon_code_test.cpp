/*
 * Checks the conversion between coupon numbers and codes of up to five characters, and the table
 * file behind it. A code is a number in base 25 whose five positions each have an alphabet of
 * their own, a permutation of one character set. Loading a path that has no table draws the
 * alphabets and stores them, and later loads must return the same ones, or codes already given out
 * would decode to other numbers.
 */
#include "runtime/coupon_code.hpp"

#include <gtest/gtest.h>

#include "platform/system/error.hpp"
#include "platform/system/text_file.hpp"
#include "support/temp_folder.hpp"

namespace zelvantas::runtime {
namespace {

using testing::TempFolder;

// With the same ordered alphabet in all five positions a code reads as plain base 25, so expected
// values can be worked out by hand.
CouponAlphabets natural_alphabets() {
    CouponAlphabets a;
    a.fill(std::string(kCaracteresCupon));
    return a;
}

TEST(CouponCode, NaturalAlphabetsExamples) {
    const CouponAlphabets alphabets = natural_alphabets();
    EXPECT_EQ(CodificaCupon(alphabets, 25), "10");
    // 626 is 1 * 625 + 0 * 25 + 1, hence 101. Leading zero digits are not written, which is why 0
    // gives the empty code.
    EXPECT_EQ(CodificaCupon(alphabets, 626), "101");
    EXPECT_EQ(CodificaCupon(alphabets, 651), "111");
    EXPECT_EQ(CodificaCupon(alphabets, 0), "");
    EXPECT_EQ(CodificaCupon(alphabets, -5), "");
    EXPECT_EQ(CodificaCupon(alphabets, kMaxCupon), "YYYYY");
    // A is the eleventh character and so stands for 10: 10 * 25 + 1 = 251.
    EXPECT_EQ(DecodificaCupon(alphabets, "A1"), 251);
    EXPECT_EQ(DecodificaCupon(alphabets, ""), 0);
    EXPECT_EQ(DecodificaCupon(alphabets, "AA00010"), 25);  // only the last five characters count
}

TEST(CouponCode, CodesOutsideTheCharacterSetDecodeToZero) {
    const CouponAlphabets alphabets = natural_alphabets();
    // One foreign character spoils the whole code: D1 gives 0, not 1. Lower case and inner blanks
    // count as foreign too. A caller cannot tell such a code from the empty one by the result.
    for (const char* code : {"1a", "1 2", "B", "D1", "E", "G", "I", "L", "O", "S", "V", "W", "Z", "Ñ"})
        EXPECT_EQ(DecodificaCupon(alphabets, code), 0) << code;
}

TEST(CouponCode, NumbersAboveTheRangeHaveNoCode) {
    const CouponAlphabets alphabets = natural_alphabets();
    EXPECT_THROW(CodificaCupon(alphabets, kMaxCupon + 1), Error);
}

TEST(CouponCode, FreshTableRoundTripsTheWholeRangeAndReloads) {
    TempFolder dir;
    const std::string path = dir.file("Cupones.DAT");
    const CouponAlphabets drawn = CargaCaracteresCupon(path);
    const CouponAlphabets& alphabets = drawn;

    const std::string content = text_file::read_all(path);
    // Five lines of 25 characters, each ended by CR LF: 135 bytes.
    ASSERT_EQ(content.size(), 5u * 27u);
    for (int k = 0; k < 5; ++k) {
        const std::string line = content.substr(std::size_t(k) * 27, 27);
        EXPECT_EQ(line.substr(25), "\r\n");
        EXPECT_EQ(line.substr(0, 25), drawn[std::size_t(k)]);
        EXPECT_NE(line[0], '0');
        std::string sorted = line.substr(0, 25);
        // Sorting a line must give back the character set, which proves that no character is
        // missing or doubled.
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, kCaracteresCupon);
    }

    // Zero belongs to the round trip, as its empty code decodes to 0. The ASSERTs stop at the
    // first wrong number instead of reporting millions.
    for (std::int32_t n = 0; n <= kMaxCupon; ++n) {
        const std::string code = CodificaCupon(alphabets, n);
        ASSERT_LE(code.size(), 5u);
        ASSERT_EQ(DecodificaCupon(alphabets, code), n) << code;
    }

    const std::string code = CodificaCupon(alphabets, 1234567);
    const CouponAlphabets reloaded = CargaCaracteresCupon(path);  // a second start reads them back
    EXPECT_EQ(reloaded, drawn);
    EXPECT_EQ(CodificaCupon(reloaded, 1234567), code);
}

TEST(CouponCode, ExistingTablesInEveryLineEndStyle) {
    TempFolder dir;
    const std::string path = dir.file("Cupones.DAT");
    // Y is moved to the front, so the digit 1 is written as 0. A loader that fell back on the
    // natural order would give 1 instead.
    const std::string a = "Y0123456789ACFHJKMNPQRTUX";
    for (const char* end : {"\r\n", "\n", "\r"}) {
        text_file::write_atomically(path, a + end + a + end + a + end + a + end + a +
                                              end + "sixth line ignored" + end);
        const CouponAlphabets alphabets = CargaCaracteresCupon(path);
        EXPECT_EQ(alphabets[4], a);
        EXPECT_EQ(CodificaCupon(alphabets, 1), "0");
    }
    text_file::write_atomically(path, a + "\r\n" + a + "\r\n" + a + "\r\n" + a + "\r\n" + a);
    EXPECT_EQ(CargaCaracteresCupon(path)[4], a);  // no end after the last line
}

TEST(CouponCode, ShortOrCorruptTablesFailClearly) {
    TempFolder dir;
    const std::string path = dir.file("Cupones.DAT");
    const std::string a(kCaracteresCupon);
    struct Case { std::string content; std::string message; };
    // The index in the first two messages counts from zero and names the first absent line, so
    // three lines give 3, while the permutation messages count lines from one. The last case keeps
    // 25 characters but has 0 twice and no Y, so a check of the length alone would accept it.
    const Case cases[] = {
        {"", "List index out of bounds (0)"},
        {a + "\r\n" + a + "\r\n" + a + "\r\n", "List index out of bounds (3)"},
        {a + "\r\n" + a + "\r\nABC\r\n" + a + "\r\n" + a + "\r\n",
         "Coupon-code table " + path + ": line 3 is not a permutation of \"" + a + "\""},
        {a + "\r\n" + a + "\r\n" + a + "\r\n" + a + "\r\n" + a.substr(0, 24) + "0\r\n",
         "Coupon-code table " + path + ": line 5 is not a permutation of \"" + a + "\""},
    };
    for (const auto& c : cases) {
        text_file::write_atomically(path, c.content);
        try {
            CargaCaracteresCupon(path);
            FAIL() << c.message;
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), "EStringListError");
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

}  // namespace
}  // namespace zelvantas::runtime
