/*
 * Small helpers shared by the bank operations: a check of the total, the storing of a consumption,
 * the recovery log's line and the key that names one transaction of a station.
 */
#include "payments/bank/bank_operation_support.hpp"

#include "operations/consumption/consumption_recording.hpp"
#include "payments/bank/card_text.hpp"
#include "platform/system/error.hpp"
#include "platform/system/numbers.hpp"
#include "runtime/log_formats.hpp"

namespace zelvantas::payments::bank {

// Types listed in charged need a total above zero, the others only one that is not negative: with
// an empty list a total of 0 passes for every type.
runtime::DoorCheck check_total(std::string_view TipoTransaccion, double Total,
                               std::initializer_list<std::string_view> charged) {
    runtime::DoorCheck door;
    if (one_of(TipoTransaccion, charged)) return door.positive("Total", Total);
    return door.not_negative("Total", Total);
}

// A false from the recording becomes an exception, so a caller that writes inside a transaction
// leaves it before its commit.
void record_consumption(runtime::CallContext& context, const LibraryZelvantas::TConsumo& consumo) {
    if (!operations::consumption::GuardarConsumoBancaria(context, consumo))
        throw Error("EConsumoBancaria", "No se pudo registrar el consumo del producto " +
                                            std::to_string(consumo.ProductoID));
}

void write_recovery_line(runtime::CallContext& context, const RecoveryEntry& entry, const std::string& failure) {
    const std::string line = runtime::format_text(
        "%s -> %s - EstacionID: %d | NoControl: %s | BancariaID: %d | Tarjeta: %s | Resultado: %s | "
        "AuthCode: %s | Importe: %s ( %s ) ",
        runtime::log_time_stamp(context.now()), entry.operation, entry.EstacionID, entry.NoControl,
        entry.BancariaID, truncate_card(entry.Tarjeta), entry.Resultado, entry.AuthCode,
        numbers::format_fixed(entry.Importe, 2), failure);
    context.logs().write(kRecoveryLog, line);
}

// The separator keeps the two parts apart: station 1 with order "23" and station 12 with order "3"
// would otherwise both give "123".
std::string transaction_lock_key(std::int32_t EstacionID, const std::string& OrderID) {
    return std::to_string(EstacionID) + '\x1f' + OrderID;
}

}  // namespace zelvantas::payments::bank
