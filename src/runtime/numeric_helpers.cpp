#include "runtime/numeric_helpers.hpp"

#include <string>

#include "platform/system/codepage.hpp"
#include "platform/system/error.hpp"
#include "platform/system/numbers.hpp"

namespace zelvantas::runtime {

double Redondea(int decimals, double value) {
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
