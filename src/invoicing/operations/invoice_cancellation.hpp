#pragma once
// Invoice cancellation. EliminaFactura finds the invoice by FacturaID (above 0) or by issuer
// (RazonSocialID as decimal text in `RFC`), series and folio. A stamped CFDI 3.2 is cancelled
// before the tax authority first (TServiceNodo.CancelaTimbre, with the issuer's stored
// certificate blob as it is stored); then, and for a CFD 2.2, an unstamped CFDI or any other
// version, the invoice is cancelled in the database: its movement and balance lines are deleted,
// the loads it billed are released (Facturado 0, FacturaID 0) and it is marked Cancelada with
// FechaCancelacion from the server's clock. That database step is one transaction that ends with
// the mark, conditional on the invoice still being live: all of it happens or none, and two calls
// at once cancel an invoice once, even from different servers; inside one server the calls for one
// invoice also take their turn, so the node service is asked once. It refuses an invoice with
// payments applied.
//
// When the tax authority accepted and the database step did not, the invoice gets Status 8, and
// a later call goes straight to the database step without asking the node service again.
//
// The cancellation sent to the node service is recorded first (Factura.CancelacionEnviada) and
// stays recorded when it reached the node service and no answer came back: its outcome is unknown
// (code 8). The next call then asks the node service for the cancellation's acknowledgment
// (AcuseCancelacion): with one, the database step follows; without one, the cancellation is sent
// again; without an answer, the outcome stays unknown.
//
// Answers (Z_TRespuestaMensaje): Accepted with Codigo 0 and an empty message, or:
//   1 "ERROR: El Folio que ingreso no existe"
//   2 "ERROR: El folio de la factura que ingreso ya fue cancelado" (unless its Status is 8)
//   3 "ERROR: Se encontro un error al cancelar la factura" (database step, not a CFDI 3.2)
//   4 "ERROR: La factura se cancelo con éxito ante el SAT, pero se encontró un error al cancelarla
//     en sistema" (database step of a CFDI 3.2)
//   5 "ERROR: Se encontro un error al cancelar la factura ante el SAT." LF CR "Bitacora: " and the
//     node service's message (refused), or the connector's (not sent: nothing listening, busy)
//   6 "ERROR: La factura se encuentra en proceso de timbrado"
//   7 "ERROR: El timbrado de la factura tiene resultado desconocido; timbrela de nuevo antes de
//     cancelarla"
//   8 "ERROR: RESULTADO DE LA CANCELACION ANTE EL SAT DESCONOCIDO, CONCILIAR CON EL NODO: SE
//     CONSULTARA EL ACUSE AL NODO ANTES DE ENVIARLA DE NUEVO"
// An `RFC` that is not a whole number (when FacturaID is 0 or less) and a failed lookup raise.
#include <cstdint>
#include <string>

#include "LibraryZelvantas_types.hpp"
#include "runtime/call_context.hpp"

namespace zelvantas::invoicing::cancellation {

using runtime::CallContext;

LibraryZelvantas::Z_TRespuestaMensaje EliminaFactura(CallContext& context, std::int32_t Folio,
                                                     const std::string& Serie, const std::string& RFC,
                                                     std::int32_t FacturaID);

}  // namespace zelvantas::invoicing::cancellation
