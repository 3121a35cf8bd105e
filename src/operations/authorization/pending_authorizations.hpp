#pragma once
// Pending authorisations: one Autorizacion row per load that a station may start and that is not
// recorded yet (Tipo 1 card, 2 coupon, 10 TRAXO). The card and TRAXO authorisations store them,
// the recording operations delete them; while a card's row exists the card is refused.
#include <cstdint>
#include <string>

#include "LibraryZelvantas_types.hpp"
#include "runtime/call_context.hpp"

namespace zelvantas::operations::authorization {

using runtime::CallContext;

// The authorisation kinds of Autorizacion.Tipo.
inline constexpr std::int32_t kTipoTarjeta = 1;
inline constexpr std::int32_t kTipoCupon = 2;
inline constexpr std::int32_t kTipoTRAXO = 10;

// Holds the customer's row until the transaction ends (PostgreSQL: its row lock; SQLite: the
// transaction holds the write lock from its start). Taken first by the card authorisation, which
// judges the customer's credit (recorded loads) and pending authorisations in two statements, and
// by every recording that turns a pending authorisation into a recorded load: no such move
// commits between the two reads, so that a load is counted once, never in neither of them. The
// hold is sent ahead (data::Dataset::send): it goes to the database with the caller's next
// statement, in the same round trip and before it, and a failure to take it raises there.
void hold_customer(CallContext& context, std::int32_t ClienteID);

// The insert of the row of `Autorizacion` under this server's GasolineroID, whatever the record
// says, ready to execute or send.
data::Command authorization_insert(CallContext& context, const LibraryZelvantas::TAutoriza& Autorizacion);
// Inserts that row. A failure raises (the authorisations decide what it means for their answer).
void store_authorization(CallContext& context, const LibraryZelvantas::TAutoriza& Autorizacion);

// The same for remote callers: false on any failure, whose cause goes to the error log.
bool GuardaAutorizacion(CallContext& context, const LibraryZelvantas::TAutoriza& Autorizacion);
// Whether a card authorisation (Tipo 1) of the card is pending.
bool BuscaAutorizacionTajeta(CallContext& context, std::int32_t ClienteID, std::int32_t VehiculoID,
                             std::int32_t GasolineroID);
// Whether any authorisation carries `Barras` as its reference (a coupon being loaded).
bool BuscaAutorizacion(CallContext& context, const std::string& Barras);
// Deletes one authorisation; an unknown key deletes nothing.
void EliminaAutorizacion(CallContext& context, std::int32_t AutorizacionID);
// Deletes the card and TRAXO authorisations of the card. Coupon reservations are left alone even
// when their group and coupon numbers equal the card's. A failure raises: a recording deletes them
// as part of its transaction, so that a load recorded never leaves them pending; it holds the
// customer first (hold_customer).
void delete_vehicle_authorizations(CallContext& context, std::int32_t ClienteID, std::int32_t VehiculoID,
                                   std::int32_t GasolineroID);
// The same for remote callers: false on any failure, whose cause goes to the error log.
bool EliminaAutorizacionVehiculo(CallContext& context, std::int32_t ClienteID, std::int32_t VehiculoID,
                                 std::int32_t GasolineroID);

}  // namespace zelvantas::operations::authorization
