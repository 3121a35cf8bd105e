/*
 * Assembles display strings from an amount or a broken-down date, keeping no state.
 */
#include "operations/receivables/display_formats.hpp"

#include <array>

#include <fmt/format.h>

#include "platform/system/numbers.hpp"

namespace zelvantas::operations::receivables {

std::string money_text(double amount) {
    std::string grouped = numbers::format_grouped(amount, 2);
    // The sign moves ahead of the currency mark: "-1,234.50" becomes "-$1,234.50".
    return grouped.front() == '-' ? "-$" + grouped.substr(1) : "$" + grouped;
}

std::string short_date_text(const CivilTime& date) {
    static constexpr std::array<const char*, 12> kMonths = {"ene", "feb", "mar", "abr", "may", "jun",
                                                            "jul", "ago", "sep", "oct", "nov", "dic"};
    // A month outside 1 to 12 gives an empty name instead of indexing past the table: "05//2026".
    const char* month = date.month >= 1 && date.month <= 12 ? kMonths[std::size_t(date.month - 1)] : "";
    return fmt::format("{:02}/{}/{:04}", date.day, month, date.year);
}

}  // namespace zelvantas::operations::receivables
