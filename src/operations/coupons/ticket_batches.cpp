#include "operations/coupons/ticket_batches.hpp"

#include <fmt/format.h>

#include <string>

#include "operations/consumption/consumption_row.hpp"
#include "operations/coupons/burning.hpp"
#include "operations/traxo/traxo_consumption.hpp"

namespace zelvantas::operations::coupons {

namespace datasets = data::datasets;
using LibraryZelvantas::TConsumo;

namespace {

bool is_coupon(const TConsumo& Consumo) { return Consumo.Tarjeta.rfind("0005", 0) == 0; }

// Whether the ticket is recorded already, read inside the ticket's transaction.
bool recorded(CallContext& context, const TConsumo& Consumo) {
    auto rows = context.dataset(datasets::spTicketRegistrado);
    rows.param("EstacionID", Consumo.EstacionID)
        .param("Serie", Consumo.Serie)
        .param("SecuenciaVenta", Consumo.SecuenciaVenta)
        .param("Tarjeta", consumption::cut_card_text(Consumo.Tarjeta))
        .open();
    return rows.as_integer("Cuantos") > 0;
}

void record(CallContext& context, const TConsumo& Consumo) {
    if (is_coupon(Consumo)) QuemarCupon(context, Consumo, Consumo.Tarjeta);
    else traxo::TarjetaConsumo(context, Consumo.Tarjeta, Consumo);
}

}  // namespace

bool AgregaSecuencias(CallContext& context, const LibraryZelvantas::aConsumo& Consumos) {
    for (const auto& item : Consumos) {
        const TConsumo& Consumo = *item;
        if (Consumo.SecuenciaVenta == -1) {
            record(context, Consumo);
            continue;
        }
        runtime::Transaction transaction(context);
        const std::string key = fmt::format("ticket|{}|{}|{}|{}", Consumo.EstacionID, Consumo.Serie,
                                            Consumo.SecuenciaVenta, consumption::cut_card_text(Consumo.Tarjeta));
        context.dataset(datasets::BloqueaTicket).param("Clave", key).open();
        if (!recorded(context, Consumo)) record(context, Consumo);
        transaction.commit();
    }
    return true;
}

}  // namespace zelvantas::operations::coupons
