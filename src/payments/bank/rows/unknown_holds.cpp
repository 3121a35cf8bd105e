/*
 * Answers whether an earlier bank attempt without a known outcome blocks a new one. charge_hold
 * and reversal_hold each open a dataset of such attempts, and hold_of reduces its rows to one Hold
 * by asking still_out about them. charge_hold also takes a database lock first, so it has to run
 * inside the transaction that records the new attempt; reversal_hold takes none.
 */
#include "payments/bank/rows/unknown_holds.hpp"

#include "platform/data/connection.hpp"
#include "platform/system/process_identity.hpp"
#include "runtime/text_helpers.hpp"

namespace zelvantas::payments::bank {

namespace {

// The hold of the attempts of unknown outcome that `found` gives (EnCursoHasta, EnviadaPor).
Hold hold_of(runtime::CallContext& context, data::Dataset& found) {
    // No rows leaves none. One attempt that is no longer out decides the result at once, so with
    // two rows still out and a third past its time the answer is unknown, not in_progress.
    Hold hold = Hold::none;
    for (; !found.eof(); found.next()) {
        if (!still_out(context, found.as_date_time("EnCursoHasta"), found.as_text("EnviadaPor"))) return Hold::unknown;
        hold = Hold::in_progress;
    }
    return hold;
}

}  // namespace

bool still_out(runtime::CallContext& context, double EnCursoHasta, const std::string& EnviadaPor) {
    return EnCursoHasta > to_ole_date(context.now()) && process_identity::may_be_running(EnviadaPor);
}

std::string charge_key(std::int32_t EstacionID, std::int32_t TramaID, const std::string& Tarjeta) {
    // The bars keep the numbers apart: station 1 with sequence 23 gives cobro|1|23|, station 12
    // with sequence 3 gives cobro|12|3|.
    return "cobro|" + std::to_string(EstacionID) + '|' + std::to_string(TramaID) + '|' + Tarjeta;
}

Hold charge_hold(runtime::CallContext& context, const BancariaRow& row, const std::string& RefNoControl) {
    const bool sale = runtime::one_of(row.TipoTransaccion, {"VENTA", "PREAUTORIZACION"});
    if (!sale && row.TipoTransaccion != "POSTAUTORIZACION") return Hold::none;
    // A sale and a pre-authorisation share a key and so wait for each other.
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
    return hold_of(context, found);
}

Hold reversal_hold(runtime::CallContext& context, std::int32_t EstacionID, const std::string& NoControl,
                   const std::string& NoControlVenta) {
    auto found = context.dataset(data::datasets::Bancaria_ReversionDesconocida);
    found.param("EstacionID", EstacionID).param("NoControl", NoControl).param("NoControlVenta", NoControlVenta).open();
    return hold_of(context, found);
}

}  // namespace zelvantas::payments::bank
