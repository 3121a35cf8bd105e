#include "runtime/numeric_helpers.hpp"

#include <gtest/gtest.h>

#include "platform/system/error.hpp"

namespace zelvantas::runtime {
namespace {

TEST(Redondea, RoundsHalvesAwayFromZeroAsFormattingDoes) {
    struct Case { int decimals; double value; double expected; };
    const Case cases[] = {
        {2, 0.125, 0.13}, {2, -0.125, -0.13}, {2, 2.675, 2.67}, {2, 1.005, 1.0}, {2, 7, 7},
        {2, 0.0049999, 0.0}, {2, 0.005, 0.01}, {3, 1.0005, 1.0}, {0, 2.5, 3}, {0, -2.5, -3},
        {-1, 12.6, 13}, {4, 12.34565, 12.3456}, {6, 1.0000005, 1.000001}, {2, 0, 0},
        // A large amount whose half is exact: 1e12 + 0.125 and 1e12 + 0.13 are distinct doubles.
        {2, 1e12 + 0.125, 1e12 + 0.13}, {2, -1e12 - 0.125, -1e12 - 0.13},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(Redondea(c.decimals, c.value), c.expected) << c.value << " " << c.decimals;
}

TEST(Redondea, NotANumberIsAConversionError) {
    try {
        Redondea(2, std::numeric_limits<double>::quiet_NaN());
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), "EConvertError");
        EXPECT_STREQ(e.what(), "'NAN' is not a valid floating point value");
    }
}

TEST(CalculaImpuestoIncluido, TaxContainedInTheAmount) {
    EXPECT_DOUBLE_EQ(CalculaImpuestoIncluido(116, 16), 16);
    EXPECT_DOUBLE_EQ(CalculaImpuestoIncluido(116, 0), 0);
    EXPECT_DOUBLE_EQ(CalculaImpuestoIncluido(0, 16), 0);
    EXPECT_NEAR(CalculaImpuestoIncluido(100, 16), 13.793103448275872, 1e-12);  // not rounded
}

TEST(CalculaDigitoVerificador, WeightsFourThreeEight) {
    struct Case { const char* digits; int check; };
    const Case cases[] = {
        {"123456", 8}, {"", 0}, {"7", 9}, {"0000", 0}, {"9", 1}, {"99", 2}, {"999", 3}, {"1234567890123", 9},
    };
    for (const auto& c : cases) EXPECT_EQ(CalculaDigitoVerificador(c.digits), c.check) << c.digits;
}

TEST(CalculaDigitoVerificador, NonDigitIsNotAValidInteger) {
    struct Case { const char* digits; const char* message; };
    const Case cases[] = {
        {"12a4", "'a' is not a valid integer value"},
        {"1 2", "' ' is not a valid integer value"},
        {"-1", "'-' is not a valid integer value"},
        {"1ñ", "'ñ' is not a valid integer value"},
    };
    for (const auto& c : cases) {
        try {
            CalculaDigitoVerificador(c.digits);
            FAIL() << c.digits;
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), "EConvertError");
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(SumaDigitos, RepeatsUntilOneDigit) {
    EXPECT_EQ(SumaDigitos(28), 1);
    EXPECT_EQ(SumaDigitos(9), 9);
    EXPECT_EQ(SumaDigitos(0), 0);
    EXPECT_EQ(SumaDigitos(999999999999LL), 9);
}

}  // namespace
}  // namespace zelvantas::runtime
