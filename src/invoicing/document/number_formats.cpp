/*
 * Turns doubles into text: amounts with the decimals their pattern asks for, dates through their
 * civil-time parts, other numbers through printf.
 */
#include "invoicing/document/number_formats.hpp"

#include <cstdio>

#include "platform/system/numbers.hpp"
#include "platform/system/ole_date.hpp"

namespace zelvantas::invoicing {

std::string FormatoNumero(std::string_view pattern, double value) {
    const auto point = pattern.find('.');
    // Every character after the point counts as a decimal: "#0.00" has 5 characters and its point
    // at index 2, so 5 - 2 - 1 = 2.
    const int decimals = point == std::string_view::npos ? 0 : static_cast<int>(pattern.size() - point - 1);
    return numbers::format_fixed(value, decimals);
}

std::string FormatoFecha(double value) {
    CivilTime t = from_ole_date(value);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return text;
}

std::string TextoNumero(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.15g", value);
    return text;
}

}  // namespace zelvantas::invoicing
