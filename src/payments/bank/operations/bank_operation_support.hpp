#pragma once
// What the bank card operations share once the bank has answered: the consumption that must be
// written, the recovery log (recovery_log.hpp) and the lock that keeps two calls off one
// referenced transaction.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "LibraryZelvantas_types.hpp"
#include "payments/recovery_log.hpp"
#include "runtime/call_context.hpp"
#include "runtime/door_checks.hpp"

namespace zelvantas::payments::bank {

// The total of a bank transaction at the door, before a key is drawn or the bank is asked: a
// number a money column holds in whole cents, never below zero, and above zero for the transaction
// types named in `charged` (those whose total the bank charges or gives back).
runtime::DoorCheck check_total(std::string_view TipoTransaccion, double Total,
                               std::initializer_list<std::string_view> charged);

// Starts a bank card consumption: series "BANCA", loaded now, under `VehiculoID` (the row of the
// sale whose consumptions are found by it, or 0). The customer stays the caller's.
void start_bank_consumption(runtime::CallContext& context, LibraryZelvantas::TConsumo& consumo,
                            std::int32_t VehiculoID);

// The station, pump, shift, sequence and card of the bank sale `P` on a consumption of it.
template <class Parametros>
void set_sale_of(const Parametros& P, LibraryZelvantas::TConsumo& consumo) {
    consumo.EstacionID = P.EstacionID;
    consumo.PosicionCarga = P.BombaID;
    consumo.Turno = P.TurnoID;
    consumo.SecuenciaVenta = P.TramaID;
    consumo.Tarjeta = P.Tarjeta;
}

// Records a bank card consumption; fails (EConsumoBancaria) when it was not written, so that the
// answer written with it is rolled back too.
void record_consumption(runtime::CallContext& context, const LibraryZelvantas::TConsumo& consumo);

// The key under which a call holds the station's transaction `OrderID` against the other calls
// of this server (ServerEnvironment::call_locks).
std::string transaction_lock_key(std::int32_t EstacionID, const std::string& OrderID);

}  // namespace zelvantas::payments::bank
