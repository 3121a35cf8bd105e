#include "payments/bank/rows/unknown_holds.hpp"

#include "platform/data/connection.hpp"
#include "runtime/text_helpers.hpp"

namespace zelvantas::payments::bank {

std::string charge_key(std::int32_t EstacionID, std::int32_t TramaID, const std::string& Tarjeta) {
    return "cobro|" + std::to_string(EstacionID) + '|' + std::to_string(TramaID) + '|' + Tarjeta;
}

bool charge_unknown(runtime::CallContext& context, const BancariaRow& row, const std::string& RefNoControl) {
    const bool sale = runtime::one_of(row.TipoTransaccion, {"VENTA", "PREAUTORIZACION"});
    if (!sale && row.TipoTransaccion != "POSTAUTORIZACION") return false;
    const std::string key = sale ? charge_key(row.EstacionID, row.TramaID, row.Tarjeta)
                                 : "postautorizacion|" + std::to_string(row.EstacionID) + '|' + RefNoControl;
    context.dataset(data::datasets::Bancaria_BloqueaCobro).param("Clave", key).open();
    // Read after the lock: a mark committed meanwhile is seen.
    auto found = sale ? context.dataset(data::datasets::Bancaria_CobroDesconocido)
                      : context.dataset(data::datasets::Bancaria_PostautorizacionDesconocida);
    found.param("EstacionID", row.EstacionID);
    if (sale) found.param("TramaID", row.TramaID).param("Tarjeta", row.Tarjeta);
    else found.param("RefNoControl", RefNoControl);
    found.open();
    return found.as_integer("Total") > 0;
}

bool reversal_unknown(runtime::CallContext& context, std::int32_t EstacionID, const std::string& NoControl,
                      const std::string& NoControlVenta) {
    auto found = context.dataset(data::datasets::Bancaria_ReversionDesconocida);
    found.param("EstacionID", EstacionID).param("NoControl", NoControl).param("NoControlVenta", NoControlVenta).open();
    return found.as_integer("Total") > 0;
}

}  // namespace zelvantas::payments::bank
