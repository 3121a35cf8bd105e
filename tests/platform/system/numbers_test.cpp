/*
 * Pins the exact text format_fixed produces and the input parse_double accepts or refuses, with
 * the decimal point unaffected by the process locale.
 */
#include "platform/system/numbers.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <limits>

#include "platform/system/error.hpp"

namespace zelvantas::numbers {
namespace {

TEST(Numbers, FormatFixedRoundsHalvesAwayFromZeroOver18Digits) {
    struct Case { double value; int decimals; const char* text; };
    // Rounding works on the value's first 18 significant digits, not on the literal. 0.125 is
    // stored exactly, a true half, and gives 0.13; 2.675 is stored as 2.67499999999999982 and
    // gives 2.67. Past those digits come zeros, as 0.1 at 25 decimals shows. A result that rounds
    // to zero loses its minus sign, and negative decimals count as 0.
    const Case cases[] = {
        {0.125, 2, "0.13"},       {-0.125, 2, "-0.13"},     {2.675, 2, "2.67"},
        {1.005, 2, "1.00"},       {7, 2, "7.00"},           {0.5, 0, "1"},
        {-0.5, 0, "-1"},          {0.4999999999, 0, "0"},   {9.995, 2, "9.99"},
        {9.9951, 2, "10.00"},     {99.5, 0, "100"},         {0, 3, "0.000"},
        {-0.001, 2, "0.00"},      {1e20, 2, "100000000000000000000.00"},
        {0.000123456, 6, "0.000123"}, {123.456, -3, "123"}, {1.25, 1, "1.3"},
        {0.1, 25, "0.1000000000000000060000000"},
        {std::numeric_limits<double>::quiet_NaN(), 2, "NAN"},
        {std::numeric_limits<double>::infinity(), 2, "INF"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_fixed(c.value, c.decimals), c.text) << c.value;
}

TEST(Numbers, IgnoreTheLocale) {
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because a later setlocale call may overwrite the string that the returned pointer
    // refers to.
    const std::string saved = previous ? previous : "C";
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "es_MX.UTF-8"))
        GTEST_SKIP() << "no locale with a decimal comma installed";
    EXPECT_EQ(format_fixed(1.5, 1), "1.5");
    EXPECT_EQ(parse_double("1.5"), 1.5);
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(Numbers, ParseDouble) {
    EXPECT_EQ(parse_double(" 12.5 "), 12.5);
    EXPECT_EQ(parse_double("-1e3"), -1000);
    EXPECT_EQ(parse_double("+2"), 2);
    for (const char* bad : {"", " ", "1,5", "abc", "1.5x", "--1"}) {
        try {
            parse_double(bad);
            FAIL() << bad;
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), "EConvertError");
            // The message quotes the input untrimmed, so a single blank appears as ' '.
            EXPECT_EQ(std::string(e.what()), std::string("'") + bad + "' is not a valid floating point value");
        }
    }
}

}  // namespace
}  // namespace zelvantas::numbers
