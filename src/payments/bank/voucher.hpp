#pragma once
// The voucher that the station terminal prints after a bank card transaction: lines that begin
// with a layout tag ("#CENTRO#~", "#IZQUIERDA#~", "#DERECHA#~", "#LLENAR#~", "#BARRAS#~",
// "#CORTAR#", "#TERMINAR#") and may hold placeholders that the terminal fills with card data only
// it holds ("%CARD_NUMBER%", "%CARD_EXP%", "%ARQC%", "%TVR%", "%TSI%", "%CARD_HOLDER%",
// "%VOUCHERORIGINALCOPIA%"). Kinds: declined offline, declined EMV, key request and normal.
#include <cstdint>
#include <string>
#include <vector>

#include "payments/bank/emv_tags.hpp"
#include "payments/bank/name_value_list.hpp"
#include "platform/system/ole_date.hpp"

namespace zelvantas::payments::bank {

struct VoucherInput {
    std::string TipoTransaccion;
    std::string PosEntryMode;
    double Total = 0;
    std::string Referencia;  // the original transaction's reference
    std::string Despachador;
    std::int32_t TramaID = 0;
    std::string NoControl;
    bool DeclinadaOffline = false;
    bool DeclinadaEMV = false;
    std::vector<std::string> Encabezado;
    const NameValueList* Peticion = nullptr;
    const NameValueList* Respuesta = nullptr;
    const EmvTags* Tags = nullptr;
    CivilTime now;
};

// The voucher lines of the bank transaction object. The referred card shows only its last four
// characters.
std::vector<std::string> GeneraVoucher(const VoucherInput& input);

// "IMPORTE: $150.00" and the like: two decimals, no thousands separator.
std::string amount_text(double Total);

}  // namespace zelvantas::payments::bank
