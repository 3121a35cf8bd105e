/*
 * Converts a Value, whichever alternative it holds, to text, a 32-bit integer, a double, a date
 * number or a boolean. The conversions build on each other: dates that are not text go through the
 * double one, and booleans other than doubles through the integer one. A null gives empty text,
 * zero or false.
 */
#include "platform/data/value.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "platform/system/error.hpp"
#include "platform/system/numbers.hpp"
#include "platform/system/ole_date.hpp"
#include "platform/system/text.hpp"

namespace zelvantas::data {
namespace {

[[noreturn]] void not_an_integer(const std::string& shown) {
    throw Error("EConvertError", "'" + zelvantas::text::quote_prefix(shown) + "' is not a valid integer value");
}

std::int32_t to_int32(std::int64_t n) {
    if (n < std::numeric_limits<std::int32_t>::min() || n > std::numeric_limits<std::int32_t>::max())
        not_an_integer(std::to_string(n));
    return static_cast<std::int32_t>(n);
}

// A fractional number as a whole one: rounded half away from zero.
std::int32_t round_to_int32(double d) {
    // llround needs a result that fits 64 bits, so the bound stays just under that limit (about
    // 9.22e18); to_int32() then applies the narrower range.
    if (!std::isfinite(d) || std::fabs(d) > 9.2e18) not_an_integer(value_as_text(Value(d)));
    return to_int32(std::llround(d));
}

}  // namespace

std::string value_as_text(const Value& v) {
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    if (const auto* b = std::get_if<Bytes>(&v)) return b->bytes;
    if (const auto* n = std::get_if<std::int64_t>(&v)) return std::to_string(*n);
    if (const auto* d = std::get_if<double>(&v)) {
        // 15 significant digits, the usual text of a floating point field.
        char buf[32];
        // At this precision 0.1 + 0.2 reads "0.3".
        const auto res = std::to_chars(buf, buf + sizeof buf, *d, std::chars_format::general, 15);
        return std::string(buf, res.ptr);
    }
    return {};
}

std::int32_t value_as_integer(const Value& v) {
    if (const auto* n = std::get_if<std::int64_t>(&v)) return to_int32(*n);
    if (const auto* d = std::get_if<double>(&v)) return round_to_int32(*d);
    if (const auto* s = std::get_if<std::string>(&v)) {
        const std::string_view t = text::trim(*s);
        std::int64_t n = 0;
        const auto res = std::from_chars(t.data(), t.data() + t.size(), n);
        // The whole text must be consumed: "12" returns here, while "2.5" stops at the point and
        // is rounded to 3 below.
        if (!t.empty() && res.ec == std::errc() && res.ptr == t.data() + t.size()) return to_int32(n);
        try {
            return round_to_int32(numbers::parse_double(t));
        } catch (const Error&) {
            // Reports the text as it was given, not the number parsed from it.
            not_an_integer(*s);
        }
    }
    return 0;
}

double value_as_double(const Value& v) {
    if (const auto* n = std::get_if<std::int64_t>(&v)) return static_cast<double>(*n);
    if (const auto* d = std::get_if<double>(&v)) return *d;
    if (const auto* s = std::get_if<std::string>(&v)) return numbers::parse_double(*s);
    return 0;
}

double value_as_date_time(const Value& v) {
    if (const auto* s = std::get_if<std::string>(&v)) return to_ole_date(parse_iso(text::trim(*s)));
    return value_as_double(v);
}

bool value_as_boolean(const Value& v) {
    // Tested before any rounding, as 0.4 would round to 0 and read as false.
    if (const auto* d = std::get_if<double>(&v)) return *d != 0;
    return value_as_integer(v) != 0;
}

}  // namespace zelvantas::data
