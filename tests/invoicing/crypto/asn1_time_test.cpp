/*
 * Checks the conversion of ASN.1 time texts to OLE dates, both the local time it gives and the
 * errors it raises. Two parameter tables drive the two tests: the first is converted under a fixed
 * time zone and compared as calendar fields, the second must end in an error of a given kind and
 * message. The zone matters because times marked "Z" are shifted from UTC to local time, so
 * without it the expected values would depend on the machine.
 */
#include "invoicing/crypto/asn1_time.hpp"

#include <gtest/gtest.h>

#include "platform/system/ole_date.hpp"
#include "platform/system/openssl_error.hpp"
#include "support/time_zone.hpp"

namespace zelvantas::invoicing::crypto {
namespace {

struct TimeCase {
    Asn1TimeType type;
    const char* text;
    CivilTime expected;  // local time in CST6 (UTC-6, no daylight saving)
};
// Googletest finds this by argument lookup and prints the text in place of the raw bytes of the
// struct, so it has to stay in the namespace of the type.
void PrintTo(const TimeCase& c, std::ostream* out) { *out << c.text; }

class Asn1TimeTest : public ::testing::TestWithParam<TimeCase> {
protected:
    // As a fixture member the zone is set before each test body runs. In the POSIX form "CST6" the
    // number counts hours west of Greenwich, so local time is UTC minus 6.
    testing::TimeZone zone_{"CST6"};
};

TEST_P(Asn1TimeTest, GivesLocalTime) {
    const TimeCase& c = GetParam();
    // The OLE date is turned back into calendar fields for the comparison, so the expected values
    // can be written to the second. "000101050000Z" is 05:00 UTC on 1 January 2000; minus six
    // hours that is 23:00 on 31 December 1999.
    EXPECT_EQ(from_ole_date(asn1_time_to_ole_date(c.type, c.text)), c.expected) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Times, Asn1TimeTest,
    ::testing::Values(
        // Years below 50 are in the 2000s, from 50 on in the 1900s; "Z" times are UTC.
        TimeCase{Asn1TimeType::UTCTime, "991231235959Z", {1999, 12, 31, 17, 59, 59}},
        TimeCase{Asn1TimeType::UTCTime, "500101000000Z", {1949, 12, 31, 18, 0, 0}},
        TimeCase{Asn1TimeType::UTCTime, "491231235959Z", {2049, 12, 31, 17, 59, 59}},
        TimeCase{Asn1TimeType::UTCTime, "000101050000Z", {1999, 12, 31, 23, 0, 0}},
        TimeCase{Asn1TimeType::GeneralizedTime, "20170509120000Z", {2017, 5, 9, 6, 0, 0}},
        TimeCase{Asn1TimeType::GeneralizedTime, "20240229235959Z", {2024, 2, 29, 17, 59, 59}},
        // Without a zone the time is local as written; missing seconds are 0.
        TimeCase{Asn1TimeType::UTCTime, "1705091200", {2017, 5, 9, 12, 0, 0}},
        TimeCase{Asn1TimeType::UTCTime, "1705091200Z", {2017, 5, 9, 6, 0, 0}},
        TimeCase{Asn1TimeType::GeneralizedTime, "201705091200", {2017, 5, 9, 12, 0, 0}},
        TimeCase{Asn1TimeType::GeneralizedTime, "20170509120030.5Z", {2017, 5, 9, 6, 0, 30}},
        // Offsets are not read: "+0" where the seconds would be means no seconds.
        TimeCase{Asn1TimeType::UTCTime, "1705091200+0100", {2017, 5, 9, 12, 0, 0}}));

struct BadTime {
    Asn1TimeType type;
    const char* text;
    const char* kind;
    const char* message;
};
void PrintTo(const BadTime& c, std::ostream* out) { *out << c.text; }

class Asn1TimeErrorTest : public ::testing::TestWithParam<BadTime> {};

// The kind is checked along with the message because two kinds occur: errors in the text itself
// and errors from building the date.
TEST_P(Asn1TimeErrorTest, Refuses) {
    const BadTime& c = GetParam();
    try {
        asn1_time_to_ole_date(c.type, c.text);
        FAIL() << "no error for " << c.text;
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), c.kind);
        EXPECT_STREQ(e.what(), c.message);
    }
}

// The short texts lack one digit: 9 where two-digit years need at least 10, and 11 where
// four-digit years need 12. The character cases have a letter among the digits, once the letter O
// in place of a zero. The last five are well-formed texts with impossible values, namely month 13,
// 31 April, 29 February 2017, hour 24 and minute 60, and end in EConvertError.
INSTANTIATE_TEST_SUITE_P(
    Errors, Asn1TimeErrorTest,
    ::testing::Values(BadTime{Asn1TimeType::Other, "991231235959Z", "EOpenSSL",
                              "Invalid ASN1 date format."},
                      BadTime{Asn1TimeType::UTCTime, "170509120", "EOpenSSL",
                              "Invalid ASN1 UTC date format (too short)."},
                      BadTime{Asn1TimeType::GeneralizedTime, "20170509120", "EOpenSSL",
                              "Invalid ASN1 generic date format (too short)."},
                      BadTime{Asn1TimeType::UTCTime, "17A5091200Z", "EOpenSSL",
                              "Invalid ASN1 date format (invalid char)."},
                      BadTime{Asn1TimeType::GeneralizedTime, "2O170509120000Z", "EOpenSSL",
                              "Invalid ASN1 date format (invalid char)."},
                      BadTime{Asn1TimeType::UTCTime, "1713091200Z", "EConvertError",
                              "Invalid argument to date encode"},
                      BadTime{Asn1TimeType::UTCTime, "1704311200Z", "EConvertError",
                              "Invalid argument to date encode"},
                      BadTime{Asn1TimeType::UTCTime, "1702291200Z", "EConvertError",
                              "Invalid argument to date encode"},
                      BadTime{Asn1TimeType::UTCTime, "1705092400Z", "EConvertError",
                              "Invalid argument to date encode"},
                      BadTime{Asn1TimeType::UTCTime, "170509126000Z", "EConvertError",
                              "Invalid argument to date encode"}));

}  // namespace
}  // namespace zelvantas::invoicing::crypto
