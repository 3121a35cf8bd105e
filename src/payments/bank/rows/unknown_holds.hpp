#pragma once
// What a bank transaction of unknown outcome holds back until a person settles it with the bank.
// The bank may have acted on it, so nothing that could do the same again is sent:
// - a sale or pre-authorisation: another charge of the same station, sequence (TramaID) and card,
//   whatever its control number;
// - a post-authorisation: another post-authorisation of the same pre-authorisation;
// - a refund, cancellation or reversal: every further refund or cancellation of the transaction
//   it referred to, of the sale that transaction leads to, and of the post-authorisations that
//   closed that sale (a post-authorisation's cancellation holds its pre-authorisation too); a
//   post-authorisation also holds every refund and cancellation of its pre-authorisation.
// A transaction is of unknown outcome while its row's PaywResult is "U": from before its request
// went out until its answer is stored (write_ahead.hpp).
#include <cstdint>
#include <string>

#include "payments/bank/rows/bancaria_rows.hpp"
#include "runtime/call_context.hpp"

namespace zelvantas::payments::bank {

// The messages of the two holds, without an operation's own prefix.
inline constexpr const char* kReversionDesconocida =
    "LA TRANSACCION TIENE UNA DEVOLUCION O CANCELACION DE RESULTADO DESCONOCIDO, CONCILIAR CON EL BANCO";
inline constexpr const char* kCobroDesconocido =
    "LA VENTA TIENE UN COBRO DE RESULTADO DESCONOCIDO, CONCILIAR CON EL BANCO";

// The key a sale's or pre-authorisation's charge is known by: its station, sequence and card
// (truncated as stored). Calls of one server making the same charge take turns by it.
std::string charge_key(std::int32_t EstacionID, std::int32_t TramaID, const std::string& Tarjeta);

// True while another charge like `row` is of unknown outcome: for a sale or pre-authorisation,
// one of the same station, sequence and card; for a post-authorisation, one of the same
// pre-authorisation `RefNoControl`. False for every other transaction. Runs inside the
// transaction that marks `row`'s own attempt, and first takes the database's lock on the charge,
// held until that transaction ends: two calls making the same charge, on one server or on servers
// sharing the database, check and mark one after the other, so only one of them is sent.
bool charge_unknown(runtime::CallContext& context, const BancariaRow& row, const std::string& RefNoControl);

// True while a refund, cancellation or reversal of the transaction `NoControl` or of its sale
// `NoControlVenta` (the same control number when it is a sale itself), or a post-authorisation of
// either, is of unknown outcome.
bool reversal_unknown(runtime::CallContext& context, std::int32_t EstacionID, const std::string& NoControl,
                      const std::string& NoControlVenta);

}  // namespace zelvantas::payments::bank
