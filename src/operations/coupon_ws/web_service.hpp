#pragma once
// The coupon operations of customers' own systems: issue one coupon under the customer's folio,
// read it, cancel its batch, and list the customer's batches of a period. Only customers open to
// outside access (Cliente.Externos '1') are served; every refusal is a code with its fixed text in
// Auth, and a database failure is raised to the caller.
//
// The issue and the cancellation each run in one transaction: the issue locks the customer around
// its folio check, credit check and issue (two requests with one folio give one coupon, and
// parallel issues never overrun the credit); the cancellation locks the batch's coupons around its
// status check and its writes.
#include <cstdint>
#include <string>

#include "LibraryZelvantas_types.hpp"
#include "runtime/call_context.hpp"

namespace zelvantas::operations::coupon_ws {

using runtime::CallContext;

LibraryZelvantas::Z_WS_TRespuetaAltaCupon WS_CuponAlta(CallContext& context, std::int32_t ClienteID,
                                                       std::int32_t Folio, double Importe,
                                                       const std::string& ReferenciaCupon);
// The coupon of the folio (the lowest CuponID when the folio covers several coupons).
LibraryZelvantas::Z_WS_TCuponDatos WS_CuponConsulta(CallContext& context, std::int32_t ClienteID, std::int32_t Folio);
// Cancels every coupon of the customer in the folio's batch, and the batch, when the folio's coupon
// is active.
LibraryZelvantas::Z_TRespuestaGenerica WS_CuponCancela(CallContext& context, std::int32_t ClienteID,
                                                       std::int32_t Folio);
// The coupons of the customer's batches issued between the two dates, both included. A successful
// answer carries FechaIni as "dd/mm/yyyy" in Auth.Mensaje.
LibraryZelvantas::Z_WS_TCupones WS_CuponMovimientos(CallContext& context, std::int32_t ClienteID, double FechaIni,
                                                    double FechaFin);

}  // namespace zelvantas::operations::coupon_ws
