#pragma once
// Rounding, contained tax and check digits shared by the operations.
#include <string_view>

namespace zelvantas::runtime {

// `value` rounded to `decimals` decimals as formatting it ("#0.00..", halves away from zero over
// 18 significant digits) and reading it back gives, bit for bit: 0.125 -> 0.13, 2.675 (held
// below) -> 2.67, minus zero and negatives that round to zero -> 0. NaN and infinities fail as
// that text does.
double Redondea(int decimals, double value);

// The tax contained in a tax-inclusive amount: amount - amount / (rate / 100 + 1).
double CalculaImpuestoIncluido(double amount, double rate_percent);

// Repeated digit sum until one digit is left (28 -> 10 -> 1).
int SumaDigitos(long long number);

// Check digit of a digit text with the weights 4, 3, 8 repeating from the first digit.
// A character that is not a decimal digit fails with "'<c>' is not a valid integer value".
int CalculaDigitoVerificador(std::string_view digits);

}  // namespace zelvantas::runtime
