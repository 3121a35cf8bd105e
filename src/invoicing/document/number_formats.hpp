#pragma once
// Number and date texts of the invoice documents. None depends on the locale: "." is always the
// decimal separator.
#include <string>
#include <string_view>

namespace zelvantas::invoicing {

// `value` in a pattern of the form "#0.00" (as many decimals as zeros after the "."; none without
// a "."), halves rounded away from zero on the decimal text like `runtime::Redondea`.
std::string FormatoNumero(std::string_view pattern, double value);

// An OLE date as "yyyy-mm-ddThh:nn:ss" (24-hour clock, milliseconds dropped).
std::string FormatoFecha(double value);

// The shortest usual text of a number: at most 15 significant digits, no trailing zeros, "."
// as separator (0.3488 -> "0.3488", 16 -> "16").
std::string TextoNumero(double value);

}  // namespace zelvantas::invoicing
