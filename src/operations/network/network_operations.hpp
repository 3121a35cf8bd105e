#pragma once
// The operations of the station network (RED) controllers: the pending card authorisations of a
// pump, a card authorisation asked by the controller, and the recording of the loads that end
// them, of loads of the network customer and of loads by card reference.
//
// A recording is all or nothing: the consumption, the vehicle's running totals and the deletion
// of the load's authorisation are one transaction. The deletion of the authorisation by its key is
// what lets only one of two recordings of one load through; the other answers as for an
// authorisation that no longer exists. E-mails start after the commit.
#include <cstdint>
#include <string>

#include "LibraryZelvantas_types.hpp"
#include "runtime/call_context.hpp"

namespace zelvantas::operations::network {

using runtime::CallContext;

// The answer of a recording that could not be made.
inline constexpr const char* kErrorIndeterminado =
    "NO ES POSIBLE PROCESAR LA TRANSACCIÓN DEBIDO A UN ERROR INDETERMINADO";

// The card authorisations pending at a pump, newest first: key, reference, amount and date, the
// customer's name in ImporteCantidad and the vehicle's authorised products read as a number in
// GasolineroID (0 when they are no whole number).
LibraryZelvantas::AAutorizacion REDAutorizaciones(CallContext& context, std::int32_t EstacionID,
                                                  std::int32_t BombaID);

// "ESTACION DESCONOCIDA" for an unknown station, then "TARJETA NO EXISTE" for a reference this
// database does not hold; otherwise the card authorisation's judgement: accepted with the new
// authorisation's key in Auth, or its refusal text in Mensaje.
LibraryZelvantas::Z_TRespuestaAutorizaConsumo REDAutorizaConsumo(CallContext& context,
                                                                 const LibraryZelvantas::Z_TAutorizaConsumo& Autoriza);

// Records the load of an authorisation for `Importe` at the catalogue price and answers its
// ticket. An authorisation that does not exist (or that another call recorded) and a consumption
// that could not be stored answer an empty ticket. A catalogue price of 0 or less raises before
// anything is stored.
LibraryZelvantas::TDatosTicketConsumo REDConsumo(CallContext& context, std::int32_t EstacionID,
                                                 const std::string& Serie, std::int32_t TicketID,
                                                 std::int32_t AutorizacionID, double Importe,
                                                 std::int32_t ProductoID);

// Deletes an authorisation: Accepted, false only when the deletion failed.
LibraryZelvantas::Z_TRespuestaAutorizaConsumo REDEliminaAutorizacion(CallContext& context,
                                                                     std::int32_t AutorizacionID);

// Records the load of the request's authorisation as the station sent it (series "EXT"):
// accepted with the new consumption's key in Auth, or kErrorIndeterminado.
LibraryZelvantas::Z_TRespuestaAutorizaConsumo REDGuardaConsumo(CallContext& context,
                                                               const LibraryZelvantas::Z_TAutorizaConsumo& Consumo);

// Records a load of the network customer (ClienteRed, its lowest vehicle) without an
// authorisation (series "EXT"): Accepted is whether it was stored, kErrorIndeterminado when not.
LibraryZelvantas::Z_TRespuestaAutorizaConsumo REDGuardaConsumo2(CallContext& context,
                                                                const LibraryZelvantas::Z_TAutorizaConsumo& Consumo);

// Records a load by card reference (Tarjeta) with the card's customer and vehicle and answers the
// balances left; Auth.Codigo 1 for an unknown reference. Writes its timing line to
// "ZelvantasBitacoraGuardaConsumo.txt" and, with EnviaMailConsumo on, starts the consumption's
// e-mail.
LibraryZelvantas::Z_TRespuestaGuardaConsumo REDGuardaConsumo3(CallContext& context,
                                                              LibraryZelvantas::TConsumo Consumo);

}  // namespace zelvantas::operations::network
