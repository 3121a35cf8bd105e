#pragma once
// Card sales through the card gateway's web form (Bancaria) and cash at the pump (CashBack).
//
// Bancaria reads the card number and holder from the tracks, refuses a card already used on the
// same day in the same series, answers again an approved attempt of the same ticket with the same
// card and amount, approves the test cards (setting TarjetasPrueba) itself and otherwise posts the
// sale form to <BA_URL>/credit_debit/send_data_gateway.asp and reads the answer from the reply's
// headers. Every decided attempt but a replay is a row of Bancaria (card number truncated, tracks
// masked); a posted one is written ahead, as of unknown outcome (PaywResult "U"), and committed
// before the post goes out, and the answer replaces the mark (write_ahead.hpp). From the daily
// test to the row no other call of this server works on the same card and series; the post holds
// no pooled connection.
//
// Files in the working folder: "bancaria.log", the header lines of the last approving reply;
// "ZelvantasErrorPagos.txt", a line for an answer that could not be written with CashBack's
// consumption (the row then keeps its mark "U"; the caller still gets the answer).
//
// Configuration keys read at each call: BA_URL (scheme, host and port of the gateway, default
// "http://localhost"), BA_Timeout (seconds, default 60), BA_id_store, CertificadosCA.
#include <cstdint>
#include <string>

#include "LibraryZelvantas_types.hpp"
#include "runtime/call_context.hpp"

namespace zelvantas::payments::gateway {

inline constexpr const char* kGatewayLog = "bancaria.log";

LibraryZelvantas::TBancaria Bancaria(runtime::CallContext& context, const std::string& Terminal,
                                     const std::string& Supervisor, std::int32_t BombaID, std::int32_t EstacionID,
                                     const std::string& Track1, const std::string& Track2, double Importe,
                                     std::int32_t Ticket, const std::string& Serie, double Comision,
                                     std::int32_t BancariaTipoID, std::int32_t CajaID);

// Charges Importe plus the ComisionCashBack setting as series "CASHB", ticket a new "CashBackID";
// an approved withdrawal is a consumption of product 1000 (Importe alone), written with the row.
// The result's ID is the withdrawal's key, approved or not.
LibraryZelvantas::TBancaria CashBack(runtime::CallContext& context, std::int32_t EstacionID, std::int32_t BombaID,
                                     const std::string& Terminal, const std::string& Track1,
                                     const std::string& Track2, double Importe, const std::string& LLave,
                                     std::int32_t CajaID);

}  // namespace zelvantas::payments::gateway
