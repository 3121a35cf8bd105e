#include "runtime/coupon_code.hpp"

#include <gtest/gtest.h>

#include "platform/system/error.hpp"
#include "platform/system/text_file.hpp"
#include "support/temp_folder.hpp"

namespace zelvantas {
namespace {

using testing::TempFolder;

CouponAlphabets natural_alphabets() {
    CouponAlphabets a;
    a.fill(std::string(kCaracteresCupon));
    return a;
}

class CouponCode : public ::testing::Test {
protected:
    void TearDown() override { set_coupon_alphabets({}); }
};

TEST_F(CouponCode, NaturalAlphabetsExamples) {
    set_coupon_alphabets(natural_alphabets());
    EXPECT_EQ(CodificaCupon(25), "10");
    EXPECT_EQ(CodificaCupon(626), "101");
    EXPECT_EQ(CodificaCupon(651), "111");
    EXPECT_EQ(CodificaCupon(0), "");
    EXPECT_EQ(CodificaCupon(-5), "");
    EXPECT_EQ(CodificaCupon(kMaxCupon), "YYYYY");
    EXPECT_EQ(DecodificaCupon("A1"), 251);
    EXPECT_EQ(DecodificaCupon(""), 0);
    EXPECT_EQ(DecodificaCupon("AA00010"), 25);  // only the last five characters count
}

TEST_F(CouponCode, CodesOutsideTheCharacterSetDecodeToZero) {
    set_coupon_alphabets(natural_alphabets());
    for (const char* code : {"1a", "1 2", "B", "D1", "E", "G", "I", "L", "O", "S", "V", "W", "Z", "Ñ"})
        EXPECT_EQ(DecodificaCupon(code), 0) << code;
}

TEST_F(CouponCode, NumbersAboveTheRangeHaveNoCode) {
    set_coupon_alphabets(natural_alphabets());
    EXPECT_THROW(CodificaCupon(kMaxCupon + 1), Error);
}

TEST_F(CouponCode, FreshTableRoundTripsTheWholeRangeAndReloads) {
    TempFolder dir;
    const std::string path = dir.file("Cupones.DAT");
    CargaCaracteresCupon(path);
    const CouponAlphabets drawn = coupon_alphabets();

    const std::string content = text_file::read_all(path);
    ASSERT_EQ(content.size(), 5u * 27u);
    for (int k = 0; k < 5; ++k) {
        const std::string line = content.substr(std::size_t(k) * 27, 27);
        EXPECT_EQ(line.substr(25), "\r\n");
        EXPECT_EQ(line.substr(0, 25), drawn[std::size_t(k)]);
        EXPECT_NE(line[0], '0');
        std::string sorted = line.substr(0, 25);
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, kCaracteresCupon);
    }

    for (std::int32_t n = 0; n <= kMaxCupon; ++n) {
        const std::string code = CodificaCupon(n);
        ASSERT_LE(code.size(), 5u);
        ASSERT_EQ(DecodificaCupon(code), n) << code;
    }

    const std::string code = CodificaCupon(1234567);
    set_coupon_alphabets({});
    CargaCaracteresCupon(path);  // a second start reads the same alphabets back
    EXPECT_EQ(coupon_alphabets(), drawn);
    EXPECT_EQ(CodificaCupon(1234567), code);
}

TEST_F(CouponCode, ExistingTablesInEveryLineEndStyle) {
    TempFolder dir;
    const std::string path = dir.file("Cupones.DAT");
    const std::string a = "Y0123456789ACFHJKMNPQRTUX";
    for (const char* end : {"\r\n", "\n", "\r"}) {
        text_file::write_atomically(path, a + end + a + end + a + end + a + end + a +
                                              end + "sixth line ignored" + end);
        CargaCaracteresCupon(path);
        EXPECT_EQ(coupon_alphabets()[4], a);
        EXPECT_EQ(CodificaCupon(1), "0");
    }
    text_file::write_atomically(path, a + "\r\n" + a + "\r\n" + a + "\r\n" + a + "\r\n" + a);
    CargaCaracteresCupon(path);  // no end after the last line
    EXPECT_EQ(coupon_alphabets()[4], a);
}

TEST_F(CouponCode, ShortOrCorruptTablesFailClearly) {
    TempFolder dir;
    const std::string path = dir.file("Cupones.DAT");
    const std::string a(kCaracteresCupon);
    struct Case { std::string content; std::string message; };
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
}  // namespace zelvantas
