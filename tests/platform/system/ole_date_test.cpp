/*
 * Checks the conversions between OLE day numbers, CivilTime and ISO text, plus the day arithmetic
 * and the system clock built on them. Most tests are tables whose rows name an input and the exact
 * result. Day numbers count from 30 December 1899 and hold the time of day as a fraction, so the
 * rows gather around that day, negative numbers and rounding at midnight.
 */
#include "platform/system/ole_date.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "platform/system/error.hpp"

namespace zelvantas {
namespace {

TEST(OleDate, ConvertsBothWays) {
    struct Case { double ole; CivilTime civil; };
    // The whole part picks the day and the fraction always runs forward from its midnight. So
    // -1.25 is one day back, 29 December, plus a quarter of a day: 06:00, not 18:00 on the 28th.
    const Case cases[] = {
        {0.0, {1899, 12, 30, 0, 0, 0, 0}},
        {1.0, {1899, 12, 31, 0, 0, 0, 0}},
        {2.5, {1900, 1, 1, 12, 0, 0, 0}},
        {-1.25, {1899, 12, 29, 6, 0, 0, 0}},
        {42864.0, {2017, 5, 9, 0, 0, 0, 0}},
        {45657.999988425926, {2024, 12, 31, 23, 59, 59, 0}},
        {36526.0 + 1.0 / 86400000.0 * 500, {2000, 1, 1, 0, 0, 0, 500}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(from_ole_date(c.ole), c.civil) << c.ole;
        // The tolerance of 1e-9 day is about 0.09 ms, so an error of a whole millisecond still
        // fails.
        EXPECT_NEAR(to_ole_date(c.civil), c.ole, 1e-9) << c.ole;
    }
}

TEST(OleDate, NegativeFractionRunsForwardInTheDay) {
    // The whole part of -0.5 is zero, so it names the same noon as 0.5. Two numbers for one time
    // cannot both come back from to_ole_date, which keeps this case out of the two-way table.
    EXPECT_EQ(from_ole_date(-0.5), (CivilTime{1899, 12, 30, 12, 0, 0, 0}));
}

TEST(OleDate, RoundingToTheMillisecondCarriesIntoTheNextDay) {
    // 1e-10 day is about 9 microseconds, so the time rounds to 86,400,000 ms, a full day. Without
    // the carry the hour would read 24 on 30 December.
    EXPECT_EQ(from_ole_date(1.0 - 1e-10), (CivilTime{1899, 12, 31, 0, 0, 0, 0}));
}

TEST(OleDate, RefusesValuesOutsideTheCalendar) {
    EXPECT_THROW(from_ole_date(1e300), Error);
    // NaN compares false with every bound, so a check that only asks whether a value is too low or
    // too high would let it through.
    EXPECT_THROW(from_ole_date(std::numeric_limits<double>::quiet_NaN()), Error);
}

TEST(OleDate, AddDaysCrossesMonthsAndYearsAndKeepsTheTimeOfDay) {
    struct Case { CivilTime from; int days; CivilTime to; };
    // The rows cover a leap and a common February, steps backwards, and the crossing of day zero:
    // 31 December 1899 is day 1, and two days less is day -1, the 29th.
    const Case cases[] = {
        {{2026, 6, 15, 10, 30, 5, 250}, 0, {2026, 6, 15, 10, 30, 5, 250}},
        {{2026, 6, 15, 10, 30, 5, 250}, 30, {2026, 7, 15, 10, 30, 5, 250}},
        {{2026, 12, 31, 23, 59, 59, 999}, 1, {2027, 1, 1, 23, 59, 59, 999}},
        {{2024, 2, 28}, 1, {2024, 2, 29}},
        {{2023, 2, 28}, 1, {2023, 3, 1}},
        {{2026, 3, 1, 8}, -1, {2026, 2, 28, 8}},
        {{1899, 12, 31}, -2, {1899, 12, 29}},
    };
    for (const Case& c : cases) EXPECT_EQ(add_days(c.from, c.days), c.to) << format_iso(c.from) << " + " << c.days;
}

// Results run from 1 to 7. Day number 42864 leaves 3 when divided by 7 and is day 3; day zero
// leaves 0 but is a Saturday, so it must give 7.
TEST(OleDate, DayOfWeekCountsFromSunday) {
    EXPECT_EQ(day_of_week({2017, 5, 9}), 3);    // a Tuesday
    EXPECT_EQ(day_of_week({2026, 12, 13}), 1);  // a Sunday
    EXPECT_EQ(day_of_week({1899, 12, 30}), 7);  // a Saturday
}

TEST(OleDate, IsoTextPadsEachFieldAndWritesOutOfRangeFieldsWhole) {
    // The smallest int has the longest text, 11 characters. Seven such fields and six separators
    // would need 83, far beyond the cut.
    constexpr int kLeast = std::numeric_limits<int>::min();
    struct Case { CivilTime civil; const char* text; };
    const Case cases[] = {
        {{2017, 5, 9, 8, 7, 6, 5}, "2017-05-09 08:07:06.005"},
        {{1, 1, 1, 0, 0, 0, 0}, "0001-01-01 00:00:00.000"},
        {{9999, 12, 31, 23, 59, 59, 999}, "9999-12-31 23:59:59.999"},
        {{0, 0, 0, 0, 0, 0, 0}, "0000-00-00 00:00:00.000"},
        {{10000, 100, 32, 24, 60, 61, 1000}, "10000-100-32 24:60:61.1000"},
        {{std::numeric_limits<int>::max(), 1, 1, 0, 0, 0, 0}, "2147483647-01-01 00:00:00.000"},
        // A negative field keeps its width, the sign counted in it.
        {{-5, -3, -1, -12, -7, -59, -1}, "-005--3--1 -12:-7:-59.-01"},
        {{-999, 1, 1, 0, 0, 0, -99}, "-999-01-01 00:00:00.-99"},
        // The text is cut at 39 characters.
        {{kLeast, kLeast, kLeast, kLeast, kLeast, kLeast, kLeast}, "-2147483648--2147483648--2147483648 -21"},
    };
    for (const Case& c : cases) EXPECT_EQ(format_iso(c.civil), c.text);
}

TEST(OleDate, ParsesIsoText) {
    EXPECT_EQ(parse_iso("2017-05-09 08:07:06.005"), (CivilTime{2017, 5, 9, 8, 7, 6, 5}));
    EXPECT_EQ(parse_iso("2017-05-09T08:07"), (CivilTime{2017, 5, 9, 8, 7, 0, 0}));
    EXPECT_EQ(parse_iso("2017-05-09"), (CivilTime{2017, 5, 9, 0, 0, 0, 0}));
    for (const char* bad : {"", "2017", "2017-13-01", "2017-05-09x", "2017-05-09 25:00", "garbage"})
        EXPECT_THROW(parse_iso(bad), Error) << bad;
}

// The forms the databases give back and the others, read alike.
TEST(OleDate, ParsesEveryFormOfTheSecondsAlike) {
    struct Case {
        const char* text;
        CivilTime time;
    };
    // Digits after the point are a decimal fraction of a second, not a count of milliseconds: .5
    // is 500, .05 is 50, and .1236 rounds to 124. Year 0 is accepted, while month 0 is refused
    // below.
    const Case cases[] = {
        {"2017-05-09 08:07:06", {2017, 5, 9, 8, 7, 6, 0}},
        {"2017-05-09T08:07:06.5", {2017, 5, 9, 8, 7, 6, 500}},
        {"2017-05-09 08:07:06.05", {2017, 5, 9, 8, 7, 6, 50}},
        {"2017-05-09 08:07:59.999", {2017, 5, 9, 8, 7, 59, 999}},
        {"0000-01-31 23:59:00.000", {0, 1, 31, 23, 59, 0, 0}},
        {"2017-05-09 08:07:06.", {2017, 5, 9, 8, 7, 6, 0}},
        {"2017-05-09 08:07:06.1236", {2017, 5, 9, 8, 7, 6, 124}},
        {"2017-5-9 8:07:06", {2017, 5, 9, 8, 7, 6, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_iso(c.text), c.time) << c.text;
    // Number readers such as strtod accept "nan", so the seconds need a check of their own against
    // it.
    for (const char* bad : {"2017-05-09 08:07:60", "2017-00-09 08:07:06", "2017-05-32 08:07:06.5", "2017-05-09 24:07:06",
                            "2017-05-09 08:60:06", "2017-05-09x08:07:06", "201a-05-09", "2017-05-09 08:07:nan",
                            "2017-05-09 08:07:-nan"})
        EXPECT_THROW(parse_iso(bad), Error) << bad;
}

TEST(OleDate, SystemClockReadsTheSystemTime) {
    // Floored to the second so that a clock reading with coarser digits than system_clock cannot
    // seem to lie before it.
    const auto before = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    const CivilTime now = system_clock().now();
    EXPECT_GE(to_ole_date(now), to_ole_date(to_local(before)));
}
}  // namespace
}  // namespace zelvantas
