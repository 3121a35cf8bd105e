/*
 * Formats and parses numbers through to_chars and from_chars, which ignore the locale.
 * format_fixed does its rounding on decimal digit text rather than on the double, so binary
 * arithmetic adds no error of its own. format_grouped works on that finished text and only inserts
 * commas.
 */
#include "platform/system/numbers.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

#include "platform/system/error.hpp"
#include "platform/system/text.hpp"

namespace zelvantas::numbers {

std::string format_fixed(double value, int decimals) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
    if (decimals < 0) decimals = 0;

    // 18 significant digits: d.ddddddddddddddddde±x
    char buf[64];
    // Scientific form puts one digit before the point, so the digits and the exponent can be taken
    // apart at fixed places.
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 17);
    std::string_view sci(buf, std::size_t(res.ptr - buf));
    const bool negative = sci.front() == '-';
    if (negative) sci.remove_prefix(1);
    const auto e_pos = sci.find('e');
    std::string digits;
    digits += sci[0];
    digits += sci.substr(2, e_pos - 2);
    int exponent = 0;
    // from_chars takes a minus but no plus, so "e+05" is read from the 0 and "e-01" from the
    // minus.
    std::from_chars(sci.data() + e_pos + (sci[e_pos + 1] == '+' ? 2 : 1), sci.data() + sci.size(),
                    exponent);

    // digits[i] has weight 10^(exponent - i). Keep every digit of weight >= 10^-decimals.
    const int int_digits = exponent + 1;  // digits before the decimal point (may be <= 0)
    // How many leading digits survive. For 0.125 with 2 decimals the exponent is -1, so keep is 2:
    // "12" stays and the following 5 rounds it to "13". Below zero, even the first digit lies too
    // far right to round up.
    const int keep = int_digits + decimals;
    std::string kept;  // the kept digits, possibly after a carry
    if (keep < 0) {
        kept = "";
    } else {
        kept = digits.substr(0, std::size_t(std::min<int>(keep, int(digits.size()))));
        while (int(kept.size()) < keep) kept += '0';
        // The size test comes first because digits[keep] does not exist once zeros have been
        // padded on.
        const bool round_up = keep < int(digits.size()) && digits[std::size_t(keep)] >= '5';
        if (round_up) {
            int i = int(kept.size()) - 1;
            while (i >= 0 && kept[std::size_t(i)] == '9') kept[std::size_t(i--)] = '0';
            if (i >= 0) {
                ++kept[std::size_t(i)];
            } else {
                // Reached when all kept digits were 9, or none was kept: 9.75 with 0 decimals
                // turns "9" into "10", and 0.5 turns "" into "1".
                kept.insert(kept.begin(), '1');  // carry into a new leading digit
            }
        }
    }
    // Lay the kept digits out around the decimal point.
    const int total_int = int(kept.size()) - decimals;  // integer digits present in `kept`
    std::string int_part = total_int > 0 ? kept.substr(0, std::size_t(total_int)) : "0";
    std::string frac_part;
    if (decimals > 0) {
        if (total_int >= 0) {
            frac_part = kept.substr(std::size_t(total_int));
        } else {
            // Restores the zeros between the point and the first kept digit: 0.006 with 2 decimals
            // keeps "1" and gives "01".
            frac_part = std::string(std::size_t(-total_int), '0') + kept;
        }
        frac_part.resize(std::size_t(decimals), '0');
    }
    const auto nonzero = [](const std::string& s) { return s.find_first_not_of('0') != std::string::npos; };
    std::string out;
    // Tested after rounding, so -0.001 with 2 decimals gives "0.00".
    if (negative && (nonzero(int_part) || nonzero(frac_part))) out += '-';
    out += int_part;
    if (decimals > 0) {
        out += '.';
        out += frac_part;
    }
    return out;
}

std::string format_grouped(double value, int decimals) {
    std::string digits = format_fixed(value, decimals);
    std::string sign;
    if (!digits.empty() && digits.front() == '-') {
        digits.erase(0, 1);
        if (digits.find_first_not_of("0.") != std::string::npos) sign = "-";
    }
    if (digits.find_first_not_of("0123456789.") != std::string::npos) return sign + digits;  // NAN, INF
    const std::size_t point = std::min(digits.find('.'), digits.size());
    // Goes from right to left so that the positions still to come do not shift: 1234567 gets
    // commas at 4 and then at 1.
    for (std::size_t i = point; i > 3; i -= 3) digits.insert(i - 3, ",");
    return sign + digits;
}

double parse_double(std::string_view text) {
    const std::string_view s = text::trim(text);
    double value = 0;
    std::string_view digits = s;
    // from_chars does not accept a leading plus.
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    auto res = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The end pointer must reach the end of the text, which refuses "12abc"; isfinite refuses
    // "inf" and "nan", which from_chars reads.
    if (s.empty() || res.ec != std::errc() || res.ptr != digits.data() + digits.size() ||
        !std::isfinite(value))
        throw Error("EConvertError", "'" + zelvantas::text::quote_prefix(text) + "' is not a valid floating point value");
    return value;
}

}  // namespace zelvantas::numbers
