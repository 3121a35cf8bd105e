#include "platform/system/ole_date.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "platform/system/error.hpp"
#include "platform/system/text.hpp"

namespace zelvantas {
namespace {

// Days from 1970-01-01 for a proleptic Gregorian date (H. Hinnant's algorithm).
constexpr long long days_from_civil(long long y, unsigned m, unsigned d) {
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

void civil_from_days(long long z, int& y, int& m, int& d) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// A compile-time constant: dates are converted while other files' globals are initialised (test
// fixtures, for one), before a value computed at start-up would be set.
constexpr long long kOleEpochDays = days_from_civil(1899, 12, 30);
static_assert(kOleEpochDays == -25569);
constexpr long long kMsPerDay = 86'400'000;

// The longest ISO text: only fields far outside their ranges make a longer one, which is cut.
constexpr std::size_t kIsoTextMost = 39;

// `value` in decimal, at least `width` characters with zeros after the sign ("-005"); behind it
// `separator`, unless that is 0. Returns the end of what it wrote.
char* put_field(char* out, int value, int width, char separator) {
    unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    char digits[10];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) {
        *out++ = '-';
        --width;
    }
    for (int zeros = width - count; zeros > 0; --zeros) *out++ = '0';
    while (count > 0) *out++ = digits[--count];
    if (separator != 0) *out++ = separator;
    return out;
}

}  // namespace

double to_ole_date(const CivilTime& t) {
    const long long days = days_from_civil(t.year, static_cast<unsigned>(t.month),
                                           static_cast<unsigned>(t.day)) - kOleEpochDays;
    const double fraction =
        static_cast<double>(((t.hour * 60LL + t.minute) * 60 + t.second) * 1000 + t.millisecond) /
        static_cast<double>(kMsPerDay);
    return days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
}

CivilTime from_ole_date(double ole) {
    if (!std::isfinite(ole) || std::fabs(ole) > 3'000'000.0)
        throw Error("EConvertError", "Invalid argument to date encode");
    // Split into the day and the forward-running time of day, as OLE dates do.
    double whole = std::trunc(ole);
    double fraction = std::fabs(ole - whole);
    long long ms = std::llround(fraction * static_cast<double>(kMsPerDay));
    long long days = static_cast<long long>(whole);
    if (ms >= kMsPerDay) {  // rounding carried into the next day
        ms -= kMsPerDay;
        days += ole >= 0 ? 1 : -1;
    }
    CivilTime t;
    civil_from_days(days + kOleEpochDays, t.year, t.month, t.day);
    t.millisecond = static_cast<int>(ms % 1000);
    t.second = static_cast<int>(ms / 1000 % 60);
    t.minute = static_cast<int>(ms / 60000 % 60);
    t.hour = static_cast<int>(ms / 3600000);
    return t;
}

CivilTime add_days(CivilTime t, int days) {
    const long long moved = days_from_civil(t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day)) + days;
    civil_from_days(moved, t.year, t.month, t.day);
    return t;
}

int day_of_week(const CivilTime& t) {
    const long long days = days_from_civil(t.year, static_cast<unsigned>(t.month),
                                           static_cast<unsigned>(t.day));
    // 1970-01-01 was a Thursday (5 in the 1 = Sunday numbering).
    return static_cast<int>(((days % 7) + 7 + 4) % 7) + 1;
}

std::string format_iso(const CivilTime& t) {
    // Seven fields of at most 11 characters each (the sign and ten digits), six separators.
    char text[7 * 11 + 6];
    char* end = put_field(text, t.year, 4, '-');
    end = put_field(end, t.month, 2, '-');
    end = put_field(end, t.day, 2, ' ');
    end = put_field(end, t.hour, 2, ':');
    end = put_field(end, t.minute, 2, ':');
    end = put_field(end, t.second, 2, '.');
    end = put_field(end, t.millisecond, 3, 0);
    return std::string(text, std::min<std::size_t>(static_cast<std::size_t>(end - text), kIsoTextMost));
}

namespace {

// The value of the `count` digits of `s` from `at`; -1 when one of them is no digit.
int digits_at(std::string_view s, std::size_t at, std::size_t count) {
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        const char c = s[i];
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

bool day_and_time_in_range(const CivilTime& t) {
    return t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31 && t.hour >= 0 && t.hour <= 23 &&
           t.minute >= 0 && t.minute <= 59;
}

// The forms the databases give back, read digit by digit: "yyyy-mm-dd", or "yyyy-mm-dd hh:nn:ss"
// ('T' for the blank) with up to three digits of milliseconds after a point. A text it takes gives
// the time read_any_form gives it, without the cost of sscanf; false for any other text.
bool read_database_form(std::string_view s, CivilTime& t) {
    const std::size_t n = s.size();
    if (n != 10 && n != 19 && (n < 21 || n > 23)) return false;
    if (s[4] != '-' || s[7] != '-') return false;
    t = {digits_at(s, 0, 4), digits_at(s, 5, 2), digits_at(s, 8, 2), 0, 0, 0, 0};
    if (n > 10) {
        if ((s[10] != ' ' && s[10] != 'T') || s[13] != ':' || s[16] != ':') return false;
        t.hour = digits_at(s, 11, 2);
        t.minute = digits_at(s, 14, 2);
        t.second = digits_at(s, 17, 2);
    }
    if (n > 19) {
        if (s[19] != '.') return false;
        const int scale[] = {100, 10, 1};
        t.millisecond = digits_at(s, 20, n - 20) * scale[n - 21];
    }
    return t.year >= 0 && t.second >= 0 && t.second <= 59 && t.millisecond >= 0 && day_and_time_in_range(t);
}

bool read_any_form(std::string_view text, CivilTime& t) {
    t = {0, 0, 0, 0, 0, 0, 0};
    const std::string s(text);
    char sep = 0;
    double seconds = 0;
    const int n = std::sscanf(s.c_str(), "%4d-%2d-%2d%c%2d:%2d:%lf", &t.year, &t.month, &t.day,
                              &sep, &t.hour, &t.minute, &seconds);
    const bool ok = (n == 3 && s.size() == 10) || (n == 6 && (sep == ' ' || sep == 'T')) ||
                    (n == 7 && (sep == ' ' || sep == 'T'));
    // sscanf reads "nan" as seconds too, and NaN fails every comparison: the range test is written
    // so that failing it refuses.
    if (!ok || !day_and_time_in_range(t) || !(seconds >= 0 && seconds < 60)) return false;
    const long long ms = std::llround(seconds * 1000);
    t.second = static_cast<int>(ms / 1000);
    t.millisecond = static_cast<int>(ms % 1000);
    return true;
}

}  // namespace

CivilTime parse_iso(std::string_view text) {
    CivilTime t;
    if (!read_database_form(text, t) && !read_any_form(text, t))
        throw Error("EConvertError", "'" + zelvantas::text::quote_prefix(text) + "' is not a valid date and time");
    return t;
}

CivilTime to_local(std::chrono::system_clock::time_point instant) {
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(instant.time_since_epoch()).count();
    const std::time_t secs = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
    std::tm tm{};
    localtime_r(&secs, &tm);
    CivilTime t;
    t.year = tm.tm_year + 1900;
    t.month = tm.tm_mon + 1;
    t.day = tm.tm_mday;
    t.hour = tm.tm_hour;
    t.minute = tm.tm_min;
    t.second = tm.tm_sec;
    t.millisecond = static_cast<int>(((ms % 1000) + 1000) % 1000);
    return t;
}

CivilTime SystemClock::now() const { return to_local(std::chrono::system_clock::now()); }

const Clock& system_clock() {
    static const SystemClock clock;
    return clock;
}

}  // namespace zelvantas
