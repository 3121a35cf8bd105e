#include "runtime/log_formats.hpp"

#include <gtest/gtest.h>

#include "platform/system/error.hpp"

namespace zelvantas::runtime {
namespace {

TEST(LogFormats, TimeStampHasTwoDigitFields) {
    EXPECT_EQ(log_time_stamp({2017, 5, 9, 7, 3, 1, 999}), "09-05-17 07:03:01");
    EXPECT_EQ(log_time_stamp({2000, 12, 31, 23, 59, 59, 0}), "31-12-00 23:59:59");
    EXPECT_EQ(log_time_stamp({1, 1, 1, 0, 0, 0, 0}), "01-01-01 00:00:00");
    EXPECT_EQ(log_time_stamp({2017, 5, 9, 7, 3, 100, 0}), "09-05-17 07:03:100");  // never cut
}

// "%d" and "%s" without flags or width, written without the formatter, as it writes them.
TEST(LogFormats, PlainConversionsWriteWhatTheFormatterWrites) {
    EXPECT_EQ(format_text("%d|%d|%d", 0, std::int64_t{-9223372036854775807 - 1}, 9223372036854775807),
              "0|-9223372036854775808|9223372036854775807");
    EXPECT_EQ(format_text("[%s][%s]", "", "100%d"), "[][100%d]");  // a text's own "%" stays as it is
    EXPECT_EQ(format_text("%s%d%s", "a", 1, "b"), "a1b");
    EXPECT_THROW(format_text("%s", 42), Error);  // the formatter refuses a number for "%s"
    EXPECT_THROW(format_text("%d", "42"), Error);
}

TEST(LogFormats, FloatsWithoutPrecisionHaveTwoDecimals) {
    struct Case {
        const char* pattern;
        double value;
        const char* expected;
    };
    const Case cases[] = {
        {"Importe: %f", 1234.5, "Importe: 1234.50"},
        {"Importe: %f", 0.125, "Importe: 0.13"},
        {"Importe: %.3f", 1.5, "Importe: 1.500"},  // a stated precision stays
        {"100%% %f", 2, "100% 2.00"},              // "%%" is a percent sign, not a conversion
        {"%f|%f", 1, "1.00|1.00"},
        {"%f", -0.125, "-0.13"},  // half away from zero on the decimal digits
    };
    for (const Case& c : cases) EXPECT_EQ(format_text(c.pattern, c.value, c.value), c.expected) << c.pattern;
    EXPECT_EQ(format_text("%s -> Estacion: %d | Referencia: %s", "09-05-17 10:30:00", 3, "X"),
              "09-05-17 10:30:00 -> Estacion: 3 | Referencia: X");
    EXPECT_EQ(format_text("%d|%5s|%-3d|", -7, "ab", 4), "-7|   ab|4  |");
    EXPECT_EQ(format_text("%d%%", 5), "5%");
    EXPECT_THROW(format_text("%d %d", 1), Error);
    EXPECT_THROW(format_text("%d", 1.5), Error);
}

TEST(LogFormats, ReferenceKeepsItsFirstSixAndLastFour) {
    const std::pair<const char*, const char*> cases[] = {
        {"0001900000001001", "000190******1001"},
        {"00011234500001001", "000112*******1001"},
        {"12345678901", "123456*8901"},
        {"1234567890", "1234567890"},  // ten or fewer: unchanged
        {"E77", "E77"},
        {"", ""},
    };
    for (const auto& [reference, masked] : cases) EXPECT_EQ(mask_reference(reference), masked) << reference;
}

}  // namespace
}  // namespace zelvantas::runtime
