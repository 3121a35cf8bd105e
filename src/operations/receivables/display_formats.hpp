#pragma once
// The texts the receivables show to administrative clients: money as "$1,234.50" and dates as
// "05/mar/2026", the same on every machine (no locale is consulted).
#include <string>

#include "platform/system/ole_date.hpp"

namespace zelvantas::operations::receivables {

// "$" and the amount with two decimals (halves away from zero, as Redondea), "," between
// thousands and "." before the decimals; a negative amount begins with "-" ("-$12.00").
std::string money_text(double amount);

// "dd/mmm/yyyy" with the Spanish short month names ene feb mar abr may jun jul ago sep oct nov dic.
std::string short_date_text(const CivilTime& date);

}  // namespace zelvantas::operations::receivables
