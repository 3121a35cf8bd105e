/*
 * Turns a sale into the body of the gateway's post, with the two formatters making its texts and
 * form_body encoding the ordered fields, and judges the message of the reply.
 */
#include "payments/gateway/gateway_form.hpp"

#include <cstdlib>

#include "payments/gateway/web_form.hpp"
#include "platform/system/numbers.hpp"

namespace zelvantas::payments::gateway {

std::string grouped_amount(double value) {
    std::string text = numbers::format_fixed(value, 2);
    const std::size_t digits_from = (!text.empty() && text[0] == '-') ? 1 : 0;
    const std::size_t point = text.find('.');
    const std::size_t integer_end = point == std::string::npos ? text.size() : point;
    // Works from the right so that an insertion does not shift the places still to come:
    // 1234567.50 becomes 1234,567.50, then 1,234,567.50. Counting from after the sign keeps
    // -123.00 free of a comma.
    for (std::size_t at = integer_end; at > digits_from + 3; at -= 3) text.insert(at - 3, 1, ',');
    return text;
}

std::string zero_padded(std::int64_t value, int digits) {
    // Negating as unsigned gives the magnitude even of the lowest 64-bit value, whose signed
    // negation would overflow.
    std::string number = std::to_string(value < 0 ? -static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value));
    if (number.size() < static_cast<std::size_t>(digits)) number.insert(0, digits - number.size(), '0');
    return value < 0 ? "-" + number : number;
}

std::string sale_form_body(const SaleForm& form) {
    // Importe 500 and Comision 10 go out as 510.00 in both amount and total.
    const std::string amount = grouped_amount(form.Importe + form.Comision);
    return form_body({
        {"id_store", form.id_store},
        {"amount", amount},
        {"tip", "0"},
        {"total", amount},
        {"Id_transaction", std::to_string(form.BancariaID)},
        {"track2", form.Track2},
        {"track1", form.Track1},
        {"serial", "001-001-" + zero_padded(form.CajaID, 3)},
        {"ptid", zero_padded(form.CajaID, 8)},
        {"operation_type", "1"},
    });
}

bool approved_answer(std::string_view response_message, std::string_view authorization_number) {
    // "NO APROBADA" contains "APROBADA", so the first search alone would accept a refusal.
    return response_message.find("APROBADA") != std::string_view::npos &&
           response_message.find("NO APROBADA") == std::string_view::npos && !authorization_number.empty();
}

}  // namespace zelvantas::payments::gateway
