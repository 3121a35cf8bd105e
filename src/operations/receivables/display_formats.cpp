#include "operations/receivables/display_formats.hpp"

#include <array>

#include <fmt/format.h>

#include "platform/system/numbers.hpp"

namespace zelvantas::operations::receivables {

std::string money_text(double amount) {
    std::string digits = numbers::format_fixed(amount, 2);
    std::string sign;
    if (!digits.empty() && digits.front() == '-') {
        digits.erase(0, 1);
        // A negative amount that rounds to zero shows no sign.
        if (digits != "0.00") sign = "-";
    }
    const std::size_t point = digits.find('.');
    std::string whole = digits.substr(0, point);
    for (std::size_t i = whole.size(); i > 3; i -= 3) whole.insert(i - 3, ",");
    return sign + "$" + whole + digits.substr(point);
}

std::string short_date_text(const CivilTime& date) {
    static constexpr std::array<const char*, 12> kMonths = {"ene", "feb", "mar", "abr", "may", "jun",
                                                            "jul", "ago", "sep", "oct", "nov", "dic"};
    const char* month = date.month >= 1 && date.month <= 12 ? kMonths[std::size_t(date.month - 1)] : "";
    return fmt::format("{:02}/{}/{:04}", date.day, month, date.year);
}

}  // namespace zelvantas::operations::receivables
