#include "payments/bank/rows/unknown_holds.hpp"

#include "platform/data/connection.hpp"

namespace zelvantas::payments::bank {

bool charge_unknown(runtime::CallContext& context, std::int32_t EstacionID, std::int32_t TramaID,
                    const std::string& Tarjeta, std::int32_t BancariaID) {
    auto found = context.dataset(data::datasets::Bancaria_CobroDesconocido);
    found.param("EstacionID", EstacionID)
        .param("TramaID", TramaID)
        .param("Tarjeta", Tarjeta)
        .param("BancariaID", BancariaID)
        .open();
    return found.as_integer("Total") > 0;
}

bool reversal_unknown(runtime::CallContext& context, std::int32_t EstacionID, const std::string& NoControl,
                      const std::string& NoControlVenta) {
    auto found = context.dataset(data::datasets::Bancaria_ReversionDesconocida);
    found.param("EstacionID", EstacionID).param("NoControl", NoControl).param("NoControlVenta", NoControlVenta).open();
    return found.as_integer("Total") > 0;
}

}  // namespace zelvantas::payments::bank
