#pragma once
// The end of a coupon's life and its undoing: releasing a load's reservations (CancelaGrupo),
// cancelling coupons (CancelarCupones, "X" from any status) and batches (CancelarLote: the batch
// "C", its active coupons "I"), reactivating a coupon whose manual consumption is taken back at the
// liquidation (ActivaCupon) and closing the expired coupons of every customer (CaducaCupones).
//
// A coupon that a pending load holds (an authorisation carries its barcode) is never cancelled or
// expired: that load's burn needs it active. The answers name such coupons; CancelaGrupo or the
// burn ends the hold.
//
// Each runs in transactions of its own, so a failure leaves nothing half-done. The expiry closes
// and credits one customer per transaction and credits only the coupons that transaction closed:
// two runs at the same time never credit a coupon twice.
//
// Logs: Zelvanta.txt (log folder, no time stamp) names the customers the expiry could not close.
#include <cstdint>
#include <string>

#include "LibraryZelvantas_types.hpp"
#include "runtime/call_context.hpp"

namespace zelvantas::operations::coupons {

using runtime::CallContext;

inline constexpr const char* kExpiryLog = "Zelvanta.txt";

// Ends the coupon reservations of group `Grupo`. False when the database failed.
bool CancelaGrupo(CallContext& context, std::int32_t Grupo);

// Cancels the coupons of `Lista`, one barcode or coupon number per line (CR, LF or both end a
// line; blank lines are skipped), all in one transaction. The lines of held coupons are skipped
// and named after the answer's text.
std::string CancelarCupones(CallContext& context, const std::string& Lista, std::int32_t UsuarioID);

// Cancels an active batch that still has active coupons; answers which of the three cases it was,
// or names the held coupons that keep the batch as it is.
std::string CancelarLote(CallContext& context, std::int32_t LoteID, std::int32_t UsuarioID);

// Takes back the manual coupon consumption of ticket SecuenciaVenta (series "CV", Referencia the
// coupon's barcode): the coupon returns to "A", the consumption is deleted and both steps are
// journalled, in one transaction. Accepted false with the reason, nothing written, otherwise; a
// success keeps the Mensaje "Se encontro un error al procesar la solicitud" (callers read Accepted).
LibraryZelvantas::TZ_MensajeRespuesta ActivaCupon(CallContext& context, const LibraryZelvantas::TConsumo& Consumo);

// Closes the coupons of batches valid before `Fecha`, per customer: a credit movement for the
// ClienteVale customer, an expiry consumption (series "CEXP") for the owner, coupons and batches
// "C" and a service journal row, all of one run under the journal number answered in ID. Held
// coupons and their batches stay open; Mensaje names those coupons.
LibraryZelvantas::TMSGRespuesta CaducaCupones(CallContext& context, double Fecha, std::int32_t UsuarioID);

}  // namespace zelvantas::operations::coupons
