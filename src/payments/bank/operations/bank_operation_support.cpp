/*
 * Helpers for the steps around a bank call: validating the total before it, building the lock key
 * that serialises work on a transaction, and turning a stored answer or an approved sale into
 * pairs and consumption rows after it.
 */
#include "payments/bank/operations/bank_operation_support.hpp"

#include "operations/consumption/consumption_recording.hpp"
#include "platform/system/error.hpp"
#include "platform/system/ole_date.hpp"
#include "runtime/text_helpers.hpp"

namespace zelvantas::payments::bank {

runtime::DoorCheck check_total(std::string_view TipoTransaccion, double Total,
                               std::initializer_list<std::string_view> charged) {
    runtime::DoorCheck door;
    // With VENTA in `charged`, a VENTA of 0 is refused, while a CANCELACION of 0 passes because
    // its total is taken from the stored row later.
    if (runtime::one_of(TipoTransaccion, charged)) door.positive("Total", Total);
    else door.not_negative("Total", Total);
    return door.cents("Total", Total);
}

void start_bank_consumption(runtime::CallContext& context, LibraryZelvantas::TConsumo& consumo,
                            std::int32_t VehiculoID) {
    consumo.VehiculoID = VehiculoID;
    consumo.Serie = "BANCA";
    // A cancellation finds the sale's consumption by a load time within a day of the sale's, so
    // this must stay the current time.
    consumo.FechaCarga = to_ole_date(context.now());
}

void record_consumption(runtime::CallContext& context, const LibraryZelvantas::TConsumo& consumo) {
    if (!operations::consumption::GuardarConsumoBancaria(context, consumo))
        throw Error("EConsumoBancaria", "No se pudo registrar el consumo del producto " +
                                            std::to_string(consumo.ProductoID));
}

NameValueList answer_pairs(const SentAttempt& before) {
    NameValueList pairs;
    // These names must match the ones read_answer looks up; it reads the authorisation and card
    // pairs only when PAYW_RESULT is "A".
    pairs.AgregaParametro("PAYW_RESULT", before.PaywResult);
    pairs.AgregaParametro("PAYW_CODE", before.PaywCode);
    pairs.AgregaParametro("TEXT", before.TextResult);
    pairs.AgregaParametro("AUTH_CODE", before.AuthCode);
    pairs.AgregaParametro("REFERENCE", before.Referencia);
    pairs.AgregaParametro("ISSUING_BANK", before.BancoEmisor);
    pairs.AgregaParametro("CARD_BRAND", before.MarcaTarjeta);
    pairs.AgregaParametro("CARD_TYPE", before.TipoTarjeta);
    return pairs;
}

std::string transaction_lock_key(std::int32_t EstacionID, const std::string& OrderID) {
    // Without the separator, station 1 with order "23" and station 12 with order "3" would share
    // the key "123".
    return std::to_string(EstacionID) + '\x1f' + OrderID;
}

}  // namespace zelvantas::payments::bank
