#include "runtime/numeric_helpers.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>

#include "platform/system/codepage.hpp"
#include "platform/system/error.hpp"
#include "platform/system/numbers.hpp"

namespace zelvantas::runtime {
namespace {

// The powers of ten a double holds exactly.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Below this a double still has a binary fraction, so that the scaled value's fraction can be
// read from it, and any whole number of units is exact.
constexpr double kScaledLimit = 0x1p52;

}  // namespace

// The text form rounds twice: to 18 significant digits, then half away from zero at the last
// decimal kept. The first rounding moves x = |value| x 10^decimals by at most half a unit of its
// 18th digit, under 0.5e-17 x, so it can only change the outcome when x lies that close to a half.
// Elsewhere the outcome is x rounded half away from zero, which the exact product tells: fma gives
// the product's rounding error, so `past_half` is x - (whole + 0.5) within a relative 2^-53, and a
// margin of 1e-17 x leaves room for both. The quotient of a whole number below 2^52 by an exact
// power of ten is the double nearest to it, as the text read back is. Values near a half, large
// values, NaN and infinities take the text form itself.
double Redondea(int decimals, double value) {
    const auto places = static_cast<std::size_t>(std::max(decimals, 0));
    if (places < std::size(kExactPowersOfTen)) {
        const double scale = kExactPowersOfTen[places];
        const double magnitude = std::fabs(value);
        const double scaled = magnitude * scale;
        if (scaled < kScaledLimit) {  // false for NaN and infinities
            const double scaled_error = std::fma(magnitude, scale, -scaled);
            const double whole = std::floor(scaled);
            const double past_half = (scaled - whole - 0.5) + scaled_error;
            if (std::fabs(past_half) > scaled * 1e-17) {
                const double rounded = (past_half > 0 ? whole + 1 : whole) / scale;
                return value < 0 && rounded != 0 ? -rounded : rounded;  // no minus zero, as the text
            }
        }
    }
    return numbers::parse_double(numbers::format_fixed(value, decimals));
}

double CalculaImpuestoIncluido(double amount, double rate_percent) {
    return amount - amount / (rate_percent / 100 + 1);
}

int SumaDigitos(long long number) {
    while (number > 9) {
        long long sum = 0;
        for (; number > 0; number /= 10) sum += number % 10;
        number = sum;
    }
    return static_cast<int>(number);
}

int CalculaDigitoVerificador(std::string_view digits) {
    static constexpr int kWeights[3] = {8, 4, 3};  // indexed by position mod 3
    int sum = 0;
    int position = 0;
    for (std::size_t pos = 0; pos < digits.size();) {
        const std::size_t start = pos;
        const char32_t c = codepage::next_code_point(digits, pos);
        ++position;
        if (c < U'0' || c > U'9')
            throw Error("EConvertError", "'" + std::string(digits.substr(start, pos - start)) +
                                             "' is not a valid integer value");
        sum += SumaDigitos(static_cast<long long>(c - U'0') * kWeights[position % 3]);
    }
    return sum % 10 == 0 ? 0 : 10 - sum % 10;
}

}  // namespace zelvantas::runtime
