#pragma once
// What a bank transaction of unknown outcome holds back until a person settles it with the bank.
// The bank may have acted on it, so nothing that could do the same again is sent:
// - a sale or pre-authorisation: another charge of the same station, sequence (TramaID) and card,
//   whatever its control number;
// - a refund, cancellation or reversal: every further refund or cancellation of the transaction
//   it referred to, of the sale that transaction leads to, and of the post-authorisations that
//   closed that sale (a post-authorisation's cancellation holds its pre-authorisation too).
// A transaction is of unknown outcome while its row's PaywResult is "U": from before its request
// went out until its answer is stored (write_ahead.hpp).
#include <cstdint>
#include <string>

#include "runtime/call_context.hpp"

namespace zelvantas::payments::bank {

// The messages of the two holds, without an operation's own prefix.
inline constexpr const char* kReversionDesconocida =
    "LA TRANSACCION TIENE UNA DEVOLUCION O CANCELACION DE RESULTADO DESCONOCIDO, CONCILIAR CON EL BANCO";
inline constexpr const char* kCobroDesconocido =
    "LA VENTA TIENE UN COBRO DE RESULTADO DESCONOCIDO, CONCILIAR CON EL BANCO";

// True while a sale or pre-authorisation of the station, sequence and card (truncated as stored)
// is of unknown outcome; the call's own row `BancariaID` does not count.
bool charge_unknown(runtime::CallContext& context, std::int32_t EstacionID, std::int32_t TramaID,
                    const std::string& Tarjeta, std::int32_t BancariaID);

// True while a refund, cancellation or reversal of the transaction `NoControl` or of its sale
// `NoControlVenta` (the same control number when it is a sale itself) is of unknown outcome.
bool reversal_unknown(runtime::CallContext& context, std::int32_t EstacionID, const std::string& NoControl,
                      const std::string& NoControlVenta);

}  // namespace zelvantas::payments::bank
