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
// went out until its answer is stored (write_ahead.hpp). While its request is still out at the
// bank, sent by a server process that still runs and within the bank's time limit and a margin
// (EnCursoHasta, EnviadaPor), its answer may come in a moment: what it holds is then in
// progress, and the caller is told to try again. Past that, or once the process that sent it has
// ended (a kill, a crash), the answer will not come, and a person settles it.
#include <cstdint>
#include <string>

#include "payments/bank/rows/bancaria_rows.hpp"
#include "runtime/call_context.hpp"

namespace zelvantas::payments::bank {

// The messages of the holds, without an operation's own prefix.
inline constexpr const char* kReversionDesconocida =
    "LA TRANSACCION TIENE UNA DEVOLUCION O CANCELACION DE RESULTADO DESCONOCIDO, CONCILIAR CON EL BANCO";
inline constexpr const char* kCobroDesconocido =
    "LA VENTA TIENE UN COBRO DE RESULTADO DESCONOCIDO, CONCILIAR CON EL BANCO";
inline constexpr const char* kEnProceso = "LA TRANSACCION ESTA EN PROCESO CON EL BANCO, INTENTE DE NUEVO";

// What the attempts of unknown outcome that a call finds hold back.
enum class Hold {
    none,
    in_progress,  // every one is still out at the bank: try again
    unknown,      // one will get no answer: a person settles it with the bank
};

// True while the attempt marked as out until `EnCursoHasta` (an OLE date) by the process
// `EnviadaPor` may still be out at the bank.
bool still_out(runtime::CallContext& context, double EnCursoHasta, const std::string& EnviadaPor);

// The key a sale's or pre-authorisation's charge is known by: its station, sequence and card
// (truncated as stored). Calls of one server making the same charge take turns by it.
std::string charge_key(std::int32_t EstacionID, std::int32_t TramaID, const std::string& Tarjeta);

// The hold of the other charges like `row` of unknown outcome: for a sale or pre-authorisation,
// those of the same station, sequence and card; for a post-authorisation, those of the same
// pre-authorisation `RefNoControl`. None for every other transaction. Runs inside the
// transaction that marks `row`'s own attempt, and first takes the database's lock on the charge,
// held until that transaction ends: two calls making the same charge, on one server or on servers
// sharing the database, check and mark one after the other, so only one of them is sent.
Hold charge_hold(runtime::CallContext& context, const BancariaRow& row, const std::string& RefNoControl);

// The hold of the refunds, cancellations and reversals of the transaction `NoControl` or of its
// sale `NoControlVenta` (the same control number when it is a sale itself), and of the
// post-authorisations of either, of unknown outcome.
Hold reversal_hold(runtime::CallContext& context, std::int32_t EstacionID, const std::string& NoControl,
                   const std::string& NoControlVenta);

}  // namespace zelvantas::payments::bank
