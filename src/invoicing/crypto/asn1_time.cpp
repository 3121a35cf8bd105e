/*
 * Converts the text of an ASN.1 time into an OLE date. The type fixes the width of the year, the
 * remaining fields are read in pairs from there, and the result is range-checked before any shift
 * from UTC to local time.
 */
#include "invoicing/crypto/asn1_time.hpp"

#include <chrono>
#include <ctime>

#include "platform/system/ole_date.hpp"
#include "platform/system/openssl_error.hpp"

namespace zelvantas::invoicing::crypto {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Two decimal digits at `at` (0-based).
int two_digits(std::string_view text, std::size_t at) {
    // Reads two characters without a bounds check; callers make sure that at + 1 is inside the
    // text.
    if (!is_digit(text[at]) || !is_digit(text[at + 1]))
        throw EOpenSSL("Invalid ASN1 date format (invalid char).");
    return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

// Seconds follow the minutes only when both characters are digits; otherwise they are 0.
int optional_seconds(std::string_view text, std::size_t at) {
    if (text.size() >= at + 2 && is_digit(text[at]) && is_digit(text[at + 1]))
        return two_digits(text, at);
    return 0;
}

bool is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

void check_range(const CivilTime& t) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is tested before it indexes kDays, and && stops there if it is out of range.
    // February gains a day in leap years: 2000 qualifies, 1900 does not.
    const bool valid = t.year >= 1 && t.month >= 1 && t.month <= 12 && t.day >= 1 &&
                       t.day <= kDays[t.month - 1] + (t.month == 2 && is_leap(t.year)) &&
                       t.hour <= 23 && t.minute <= 59 && t.second <= 59;
    if (!valid) throw Error("EConvertError", "Invalid argument to date encode");
}

CivilTime utc_to_local(const CivilTime& utc) {
    std::tm tm{};
    tm.tm_year = utc.year - 1900;
    tm.tm_mon = utc.month - 1;
    tm.tm_mday = utc.day;
    tm.tm_hour = utc.hour;
    tm.tm_min = utc.minute;
    tm.tm_sec = utc.second;
    // timegm reads the fields as UTC, where mktime would take them as local time.
    return to_local(std::chrono::system_clock::from_time_t(timegm(&tm)));
}

}  // namespace

double asn1_time_to_ole_date(Asn1TimeType type, std::string_view text) {
    CivilTime t;
    std::size_t at = 0;
    switch (type) {
        case Asn1TimeType::UTCTime: {
            if (text.size() < 10) throw EOpenSSL("Invalid ASN1 UTC date format (too short).");
            const int yy = two_digits(text, 0);
            // Years pivot at 50: "49" gives 2049 and "50" gives 1950.
            t.year = yy < 50 ? 2000 + yy : 1900 + yy;
            at = 2;
            break;
        }
        case Asn1TimeType::GeneralizedTime:
            if (text.size() < 12) throw EOpenSSL("Invalid ASN1 generic date format (too short).");
            t.year = two_digits(text, 0) * 100 + two_digits(text, 2);
            at = 4;
            break;
        case Asn1TimeType::Other:
            throw EOpenSSL("Invalid ASN1 date format.");
    }
    t.month = two_digits(text, at);
    t.day = two_digits(text, at + 2);
    t.hour = two_digits(text, at + 4);
    t.minute = two_digits(text, at + 6);
    t.second = optional_seconds(text, at + 8);
    // Must precede the conversion, since timegm would quietly turn 30 February into a day in
    // March.
    check_range(t);
    return to_ole_date(text.back() == 'Z' ? utc_to_local(t) : t);
}

}  // namespace zelvantas::invoicing::crypto
