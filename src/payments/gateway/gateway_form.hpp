#pragma once
// The card gateway's sale form and how its answer is read.
#include <cstdint>
#include <string>
#include <string_view>

namespace zelvantas::payments::gateway {

// "#,#0.00": two decimals (halves away from zero), "," between thousands, "." before the decimals.
std::string grouped_amount(double value);

// `value` with at least `digits` digits, zeros in front ("-007" for -7 in three).
std::string zero_padded(std::int64_t value, int digits);

struct SaleForm {
    std::string id_store;  // BA_id_store
    double Importe = 0;
    double Comision = 0;
    std::int32_t BancariaID = 0;
    std::string Track1;
    std::string Track2;
    std::int32_t CajaID = 0;
};

// The form body: id_store, amount, tip, total, Id_transaction, track2, track1, serial, ptid,
// operation_type in that order, fields with an empty value left out.
std::string sale_form_body(const SaleForm& form);

// Approved only when the message says "APROBADA" but not "NO APROBADA" (letters as written) and
// there is an authorization number.
bool approved_answer(std::string_view response_message, std::string_view authorization_number);

}  // namespace zelvantas::payments::gateway
