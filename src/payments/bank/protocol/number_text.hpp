#pragma once
// The amount as the bank gateway takes it: at most 15 significant digits, no trailing zeros, "."
// as separator, no thousands separator (150 gives "150", 150.5 gives "150.5"); the exponent
// form ("1E-6", "1.23456789012346E15") only below 0.00001 or with more than 15 integer digits.
#include <string>

namespace zelvantas::payments::bank {

std::string general_number(double value);

}  // namespace zelvantas::payments::bank
