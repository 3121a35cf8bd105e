#pragma once
// Date-time values travel and are stored as OLE dates: a double counting days since
// 1899-12-30 00:00 local time, the fraction being the time of day. Before that day the
// integer part counts days backwards while the fraction still runs forward in the day
// (-1.25 is 1899-12-29 06:00).
#include <chrono>
#include <compare>
#include <memory>
#include <string>

namespace zelvantas {

struct CivilTime {
    int year = 1899;
    int month = 12;
    int day = 30;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;

    auto operator<=>(const CivilTime&) const = default;
};

// A civil time as an OLE date (to the millisecond).
double to_ole_date(const CivilTime& t);
// An OLE date as civil time, rounded to the nearest millisecond.
CivilTime from_ole_date(double ole);

// The civil time `days` whole days later (earlier when negative), its time of day kept.
CivilTime add_days(CivilTime t, int days);

// Day of week of a civil date, 1 = Sunday .. 7 = Saturday (the numbering the stored schedules use).
int day_of_week(const CivilTime& t);

// "yyyy-mm-dd hh:nn:ss.zzz" (ISO-8601 without zone) and back; the form used by the database. A
// field outside its range is written whole, a negative one with its sign after the zeros' place
// ("-005"), and the text is cut at 39 characters.
std::string format_iso(const CivilTime& t);
// Accepts "yyyy-mm-dd", "yyyy-mm-dd hh:nn[:ss[.fff]]" and the "T" separator; throws Error.
CivilTime parse_iso(std::string_view text);

// Local civil time of a system clock instant.
CivilTime to_local(std::chrono::system_clock::time_point instant);

// The source of "now": each server has its own (tests give theirs a fixed clock).
class Clock {
public:
    virtual ~Clock() = default;
    virtual CivilTime now() const = 0;
};

class SystemClock final : public Clock {
public:
    CivilTime now() const override;
};

// The system's clock, for code that runs outside any server.
const Clock& system_clock();

}  // namespace zelvantas
