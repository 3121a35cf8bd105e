/*
 * Formats a double by rounding it once to 15 significant digits and then placing the decimal point
 * by hand from the decimal exponent.
 */
#include "payments/bank/protocol/number_text.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zelvantas::payments::bank {

std::string general_number(double value) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
    if (value == 0) return "0";
    // The 15 significant digits and the decimal exponent of the value.
    char digits[32];
    // One digit before the point and 14 after it make 15: 150.5 is printed as
    // 1.50500000000000e+02, which leaves mantissa 1505 and exponent 2.
    std::snprintf(digits, sizeof digits, "%.14e", value);
    const char* e = std::strchr(digits, 'e');
    const int exponent = std::atoi(e + 1);
    std::string mantissa;
    for (const char* p = digits; p < e; ++p)
        if (*p >= '0' && *p <= '9') mantissa += *p;
    while (mantissa.size() > 1 && mantissa.back() == '0') mantissa.pop_back();
    const std::string sign = value < 0 ? "-" : "";
    const double magnitude = std::fabs(value);
    // The exponent is that of the rounded value, so 999999999999999.9 has exponent 15 and gives
    // "1E15".
    if (magnitude < 0.00001 || exponent >= 15) {
        std::string text = sign + mantissa.substr(0, 1);
        if (mantissa.size() > 1) text += "." + mantissa.substr(1);
        return text + "E" + std::to_string(exponent);
    }
    // 0.05 has exponent -2 and mantissa 5, so one zero goes between the point and the 5.
    if (exponent < 0) return sign + "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + mantissa;
    const auto integer_digits = static_cast<std::size_t>(exponent + 1);
    if (mantissa.size() <= integer_digits) return sign + mantissa + std::string(integer_digits - mantissa.size(), '0');
    return sign + mantissa.substr(0, integer_digits) + "." + mantissa.substr(integer_digits);
}

}  // namespace zelvantas::payments::bank
