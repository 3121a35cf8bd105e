#pragma once
// Number text that never depends on the locale: "." is always the decimal separator.
#include <string>
#include <string_view>

namespace zelvantas::numbers {

// The value with exactly `decimals` decimals (none for 0 or less), at least one integer digit and
// no thousands separator. As the callers' number formatting does, it first takes the value to 18
// significant digits and then rounds half away from zero at the last kept decimal, so 0.125 gives
// "0.13" and 1.005 (held slightly below) gives "1.00". NaN and infinities give "NAN", "INF", "-INF".
std::string format_fixed(double value, int decimals);

// format_fixed with "," between thousands ("#,#0.000" gives 1,234.500); a negative value that
// rounds to zero shows no sign.
std::string format_grouped(double value, int decimals);

// A decimal number with "." as separator and optional exponent; blanks around it are allowed.
// Throws Error("EConvertError", "'<text>' is not a valid floating point value").
double parse_double(std::string_view text);

}  // namespace zelvantas::numbers
