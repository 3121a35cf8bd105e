#pragma once
// Coupon burning: after a load paid with coupons the station reports it and the coupons become
// consumed ("C"), carrying the load's data, with the load recorded as a consumption and the
// coupons' reservations ended. Five ways in, by the station program and how the coupons were
// presented:
//   QuemarCupon, QuemarCupon_Manual  the coupons of a group (the load's reservations)
//   QuemarCupon2                     the coupons of a group reserved at the load's station and pump;
//                                    may issue the unused remainder as a change coupon
//   QuemarCupon_Manual2              one coupon per consumption, by barcode and customer
//   QuemaCupon2                      one free coupon by barcode, with a consumption of its own
//
// Every burn is one transaction: it locks the coupons, records the consumption and looks at the
// result, burns only coupons still active and ends their reservations. Any failure rolls all of it
// back. The group burns write the whole load's amount into ConsumoImporte of every coupon.
#include <cstdint>
#include <string>

#include "LibraryZelvantas_types.hpp"
#include "operations/consumption/consumption_recording.hpp"
#include "runtime/call_context.hpp"

namespace zelvantas::operations::coupons {

using runtime::CallContext;

// Whether the station's ticket (its station, series, number and card text as stored) is recorded
// already. A ticket -1 is numbered by the server: never.
bool ticket_recorded(CallContext& context, const LibraryZelvantas::TConsumo& Consumo);

// Burns the coupons of group `Barras` (its decimal text; a coupon barcode stands for the group
// that reserved it) with the consumption. True when burnt, and for a load below 1 (nothing is
// done) or a ticket already recorded (a resend); false, with nothing written, otherwise.
bool QuemarCupon(CallContext& context, LibraryZelvantas::TConsumo Consumo, const std::string& Barras);
// QuemarCupon with a guard of its own for a failure of the burn (QuemarCupon's logs the cause and
// answers false).
bool burn_coupon_ticket(CallContext& context, LibraryZelvantas::TConsumo Consumo, const std::string& Barras,
                        const consumption::RecordingGuard& guard);

// The same for the cash desk's program: the consumption takes product's catalogue price and taxes.
// A failed burn is written to the consumption error log and answers false. A group text that is no
// number is refused (Error) with nothing written.
bool QuemarCupon_Manual(CallContext& context, LibraryZelvantas::TConsumo Consumo, const std::string& Barras);

// Burns the group's coupons reserved at the load's station and pump and ends all the group's
// coupon reservations. The answer lists the burnt coupons and the customer, and the change coupon
// when the server and the customer both issue them. Auth: Accepted on success; Codigo 1 "CUPON NO
// ENCONTRADO" when the group has no reservation there; not accepted with the failure's text when
// the burn failed (nothing is then written).
LibraryZelvantas::Z_Gas_TRespuestaConsumoCupon QuemarCupon2(CallContext& context, LibraryZelvantas::TConsumo Consumo,
                                                            std::int32_t Grupo);

// One burn per consumption, each its own transaction: the active coupon of barcode Tarjeta and the
// consumption's customer that no other load reserved. Answers one item per consumption.
LibraryZelvantas::Z_CuponManual_AListaRespuestaCuponManual QuemarCupon_Manual2(
    CallContext& context, const LibraryZelvantas::Z_CuponManual_AListaConsumo& Consumos);

// Burns the active, unreserved coupon of a barcode with a manual consumption of product 1 (series
// "CM"). Codigo 1 "CUPON NO ENCONTRADO", 2 "EL CUPON NO SE ENCUENTRA ACTIVO"; the validity date is
// not checked.
LibraryZelvantas::Z_TRespuestaCancelaCupon QuemaCupon2(CallContext& context, const std::string& Referencia,
                                                       std::int32_t EstacionID, std::int32_t UsuarioID);

// The short code of a change coupon: empty for a number above the codes' range.
std::string change_coupon_code(const CallContext& context, std::int32_t CuponID);

}  // namespace zelvantas::operations::coupons
