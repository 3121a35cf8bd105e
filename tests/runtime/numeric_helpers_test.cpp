#include "runtime/numeric_helpers.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iomanip>
#include <limits>
#include <random>
#include <string>

#include "platform/system/error.hpp"
#include "platform/system/numbers.hpp"

namespace zelvantas::runtime {
namespace {

// Rounding must give the very double the formatted text reads back as, sign of zero included.
void expect_same_double(double got, double expected, int decimals, double value) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(expected))
        << std::setprecision(17) << value << " to " << decimals << ": " << got << " against " << expected;
}

double as_text_reads_back(int decimals, double value) {
    return numbers::parse_double(numbers::format_fixed(value, decimals));
}

TEST(Redondea, RoundsHalvesAwayFromZeroAsFormattingDoes) {
    struct Case { int decimals; double value; double expected; };
    const Case cases[] = {
        {2, 0.125, 0.13}, {2, -0.125, -0.13}, {2, 2.675, 2.67}, {2, 1.005, 1.0}, {2, 7, 7},
        {2, 0.0049999, 0.0}, {2, 0.005, 0.01}, {3, 1.0005, 1.0}, {0, 2.5, 3}, {0, -2.5, -3},
        {-1, 12.6, 13}, {4, 12.34565, 12.3456}, {6, 1.0000005, 1.000001}, {2, 0, 0},
        // A large amount whose half is exact: 1e12 + 0.125 and 1e12 + 0.13 are distinct doubles.
        {2, 1e12 + 0.125, 1e12 + 0.13}, {2, -1e12 - 0.125, -1e12 - 0.13},
        // One step of the double below and above an exact half.
        {2, std::nextafter(0.125, 0.0), 0.12}, {2, std::nextafter(0.125, 1.0), 0.13},
        // Held a hair below the half, but its 18 significant digits end in ...5000: the text rounds up.
        {2, 1000.005, 1000.01}, {2, -1000.005, -1000.01}, {3, 0.1245, 0.125}, {4, 0.01405, 0.0141},
        // A step further below shows in the 18 digits.
        {2, std::nextafter(1000.005, 0.0), 1000.0},
        // Where doubles stop having decimals: the last half, and an amount the text keeps as it is.
        {0, 4503599627370495.5, 4503599627370496}, {2, 1e15 + 0.125, 1e15 + 0.125}, {2, 1e300, 1e300},
        // Decimals beyond an exact power of ten, and a value too small for any decimal kept.
        {25, 0.1, 0.1}, {2, 5e-324, 0},
        // No minus zero: the text of a negative that rounds to zero has no sign.
        {2, -0.0, 0}, {2, -0.004, 0}, {0, -0.4, 0},
    };
    for (const auto& c : cases) {
        expect_same_double(Redondea(c.decimals, c.value), c.expected, c.decimals, c.value);
        expect_same_double(as_text_reads_back(c.decimals, c.value), c.expected, c.decimals, c.value);
    }
}

TEST(Redondea, NotANumberOrInfinityIsAConversionError) {
    struct Case { double value; const char* message; };
    const Case cases[] = {
        {std::numeric_limits<double>::quiet_NaN(), "'NAN' is not a valid floating point value"},
        {std::numeric_limits<double>::infinity(), "'INF' is not a valid floating point value"},
        {-std::numeric_limits<double>::infinity(), "'-INF' is not a valid floating point value"},
    };
    for (const auto& c : cases) {
        try {
            Redondea(2, c.value);
            FAIL() << c.message;
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), "EConvertError");
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

// Where it matters is next to halves: amounts a few steps of the double from k.5 units of the
// last decimal, at every size a double still has decimals at; then any bit pattern at all, and
// products and quotients of amounts and prices as the operations round them.
TEST(Redondea, GivesWhatTheTextReadsBackForRandomValues) {
    std::mt19937_64 random(20261217);
    const auto check = [](int decimals, double value) {
        expect_same_double(Redondea(decimals, value), as_text_reads_back(decimals, value), decimals, value);
    };
    for (int i = 0; i < 100000; ++i) {
        const int decimals = static_cast<int>(random() % 9);
        const int digits = 1 + static_cast<int>(random() % static_cast<unsigned>(16 - decimals));
        const std::uint64_t units = random() % static_cast<std::uint64_t>(std::pow(10.0, digits));
        const std::string half = std::to_string(units) + "5e-" + std::to_string(decimals + 1);
        double value = std::strtod(half.c_str(), nullptr);
        const int steps = static_cast<int>(random() % 9) - 4;
        for (int s = 0; s < std::abs(steps); ++s) value = std::nextafter(value, steps * HUGE_VAL);
        check(decimals, value);
        check(decimals, -value);

        const std::uint64_t bits = random();
        const double any = std::bit_cast<double>(bits);
        if (std::isfinite(any)) check(static_cast<int>(bits % 26) - 1, any);

        const double quantity = static_cast<double>(random() % 10000000) / 1000;
        const double price = static_cast<double>(random() % 3000000) / 100;
        check(static_cast<int>(bits % 7), quantity * price);
        check(static_cast<int>(bits % 7), quantity / (price + 1));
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
