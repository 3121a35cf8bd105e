#pragma once
// What the bank card operations share once the bank has answered: the consumption that must be
// written, the recovery log (recovery_log.hpp) and the locks that keep two calls off one
// referenced transaction or one charge.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "LibraryZelvantas_types.hpp"
#include "payments/bank/protocol/name_value_list.hpp"
#include "payments/bank/rows/sent_requests.hpp"
#include "payments/bank/rows/unknown_holds.hpp"
#include "payments/card_text.hpp"
#include "payments/recovery_log.hpp"
#include "runtime/call_context.hpp"
#include "runtime/door_checks.hpp"
#include "runtime/text_helpers.hpp"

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

// The answer stored for a request's earlier attempt as the bank's own pairs: what a repeat's
// voucher and answer are built from.
NameValueList answer_pairs(const SentAttempt& before);

// The key under which a call holds the station's transaction `OrderID` against the other calls
// of this server (ServerEnvironment::call_locks).
std::string transaction_lock_key(std::int32_t EstacionID, const std::string& OrderID);

// The key of what the bank transaction `P` holds against the other calls of this server: the
// transaction it refers to when its type is one of `referring`, a sale's or pre-authorisation's
// charge (charge_key); none otherwise.
template <class Parametros>
std::optional<std::string> turn_key(const Parametros& P, std::initializer_list<std::string_view> referring) {
    if (runtime::one_of(P.TipoTransaccion, referring)) return transaction_lock_key(P.EstacionID, P.OrderID);
    if (runtime::one_of(P.TipoTransaccion, {"VENTA", "PREAUTORIZACION"}))
        return charge_key(P.EstacionID, P.TramaID, truncate_card(P.Tarjeta));
    return std::nullopt;
}

}  // namespace zelvantas::payments::bank
