#pragma once
// The voucher that the station terminal prints after a bank card transaction: lines that begin
// with a layout tag ("#CENTRO#~", "#IZQUIERDA#~", "#DERECHA#~", "#LLENAR#~", "#BARRAS#~",
// "#CORTAR#", "#TERMINAR#") and may hold placeholders that the terminal fills with card data only
// it holds ("%CARD_NUMBER%", "%CARD_EXP%", "%ARQC%", "%TVR%", "%TSI%", "%CARD_HOLDER%",
// "%VOUCHERORIGINALCOPIA%"). Kinds: declined offline, declined EMV, key request and normal.
#include <cstdint>
#include <string>
#include <vector>

#include "payments/bank/protocol/name_value_list.hpp"
#include "payments/bank/voucher/emv_tags.hpp"
#include "platform/system/ole_date.hpp"

namespace zelvantas::payments::bank {

// What every voucher shows of the transaction; a list or tags left out read as empty.
struct VoucherTransaction {
    std::string TipoTransaccion;
    std::string PosEntryMode;
    double Total = 0;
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

// The transaction's own fields from the terminal's request `P`.
template <class Parametros>
void set_transaction_of(const Parametros& P, VoucherTransaction& voucher) {
    voucher.TipoTransaccion = P.TipoTransaccion;
    voucher.PosEntryMode = P.PosEntryMode;
    voucher.Total = P.Total;
    voucher.Despachador = P.Despachador;
    voucher.TramaID = P.TramaID;
    voucher.NoControl = P.NoControl;
    voucher.DeclinadaOffline = P.DeclinadaOffline;
    voucher.DeclinadaEMV = P.DeclinadaEMV;
}

struct VoucherInput : VoucherTransaction {
    std::string Referencia;  // the reference of the transaction it refers to
};

// The voucher lines of the bank transaction object. The referred card shows only its last four
// characters.
std::vector<std::string> GeneraVoucher(const VoucherInput& input);

// The voucher of the operations that reach the plain or the secure library directly. Unlike the
// transaction object's it shows the sale's pump, product, volume and price and the invoicing code,
// shows the bank's text as it came and, over the plain library, the application name unlabelled.
struct LibraryVoucherInput : VoucherTransaction {
    bool secure = false;
    std::int32_t EstacionID = 0;
    std::int32_t TurnoID = 0;
    std::int32_t BombaID = 0;
    std::string NombreProducto;
    double Cantidad = 0;
    double Precio = 0;
    CivilTime Fecha;  // the terminal's time of the sale, part of the invoicing code
};

std::vector<std::string> GeneraVoucherLibreria(const LibraryVoucherInput& input);

// The code by which the customer asks for the sale's invoice: the number of digits of the
// station, the station, the sale's time as hhmmss and the sale's sequence (station 125, 14:05:09,
// sequence 3345 give "31251405093345").
std::string invoicing_code(std::int32_t EstacionID, const CivilTime& Fecha, std::int32_t TramaID);

// "IMPORTE: $150.00" and the like: two decimals, no thousands separator.
std::string amount_text(double Total);

}  // namespace zelvantas::payments::bank
