#include "operations/coupons/ticket_batches.hpp"

#include <fmt/format.h>

#include <exception>
#include <string>

#include "operations/consumption/consumption_recording.hpp"
#include "operations/consumption/consumption_row.hpp"
#include "operations/coupons/burning.hpp"
#include "operations/traxo/traxo_consumption.hpp"

namespace zelvantas::operations::coupons {

namespace datasets = data::datasets;
using LibraryZelvantas::TConsumo;

namespace {

bool is_coupon(const TConsumo& Consumo) { return Consumo.Tarjeta.rfind("0005", 0) == 0; }

void record(CallContext& context, const TConsumo& Consumo, traxo::TraxoReports& reports) {
    // A ticket that could not be recorded is a refused load for the operator (its line in the
    // consumption error log), and its failure ends the batch.
    const consumption::RecordingGuard lost_ticket_fails = [&context](const TConsumo& ticket,
                                                                     const std::function<void()>& recording) {
        try {
            recording();
        } catch (const std::exception& e) {
            consumption::log_lost_sale(context, ticket, e.what());
            throw;
        }
    };
    if (is_coupon(Consumo)) burn_coupon_ticket(context, Consumo, Consumo.Tarjeta, lost_ticket_fails);
    else traxo::record_card_ticket(context, Consumo.Tarjeta, Consumo, reports, lost_ticket_fails);
}

}  // namespace

bool AgregaSecuencias(CallContext& context, const LibraryZelvantas::aConsumo& Consumos) {
    traxo::TraxoReports reports;
    for (const auto& item : Consumos) {
        const TConsumo& Consumo = *item;
        if (Consumo.SecuenciaVenta == -1) {
            record(context, Consumo, reports);
            continue;
        }
        const std::string key = fmt::format("ticket|{}|{}|{}|{}", Consumo.EstacionID, Consumo.Serie,
                                            Consumo.SecuenciaVenta, consumption::cut_card_text(Consumo.Tarjeta));
        // Answers whether the ticket was new.
        context.retrying([&] {
            runtime::Transaction transaction(context);
            context.dataset(datasets::BloqueaTicket).param("Clave", key).open();
            // Read inside the ticket's transaction, after its lock.
            const bool is_new = !ticket_recorded(context, Consumo);
            if (is_new) record(context, Consumo, reports);
            transaction.commit();
            return is_new;
        });
    }
    return true;
}

}  // namespace zelvantas::operations::coupons
