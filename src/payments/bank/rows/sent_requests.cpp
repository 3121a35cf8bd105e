#include "payments/bank/rows/sent_requests.hpp"

#include "payments/bank/rows/unknown_holds.hpp"
#include "platform/data/connection.hpp"
#include "platform/system/text.hpp"
#include "runtime/key_generator.hpp"
#include "runtime/text_helpers.hpp"

namespace zelvantas::payments::bank {

namespace {

constexpr double kHalfCent = 0.005;

bool charge(std::string_view TipoTransaccion) {
    return runtime::one_of(TipoTransaccion, {"VENTA", "PREAUTORIZACION"});
}

}  // namespace

bool SentAttempt::unknown() const { return PaywResult == kResultadoDesconocido; }

bool sent_once(std::string_view TipoTransaccion) {
    return runtime::one_of(TipoTransaccion,
                           {"VENTA", "PREAUTORIZACION", "POSTAUTORIZACION", "CANCELACION", "REVERSA", "DEVOLUCION"});
}

std::optional<SentAttempt> sent_before(runtime::CallContext& context, const BancariaRow& row, std::int32_t own_row) {
    if (!sent_once(row.TipoTransaccion)) return std::nullopt;
    auto found = context.dataset(data::datasets::Bancaria_EnviadaAntes);
    found.param("EstacionID", row.EstacionID)
        .param("NoControl", row.NoControl)
        .param("BancariaID", own_row)
        .param("Cobro", charge(row.TipoTransaccion) ? 1 : 0)
        .param("TramaID", row.TramaID)
        .param("TipoTransaccion", row.TipoTransaccion)
        .param("Tarjeta", row.Tarjeta)
        .param("ImporteDesde", row.ImporteOriginal - kHalfCent)
        .param("ImporteHasta", row.ImporteOriginal + kHalfCent)
        .param("Fecha", data::DateTime{row.Fecha})
        .open();
    if (found.eof()) return std::nullopt;
    SentAttempt attempt;
    attempt.BancariaID = found.as_integer("BancariaID");
    attempt.PaywResult = found.as_text("PaywResult");
    attempt.AuthCode = found.as_text("AuthCode");
    attempt.Referencia = found.as_text("Referencia");
    attempt.PaywCode = found.as_text("PaywCode");
    attempt.TextResult = found.as_text("TextResult");
    attempt.BancoEmisor = found.as_text("BancoEmisor");
    attempt.MarcaTarjeta = found.as_text("MarcaTarjeta");
    attempt.TipoTarjeta = found.as_text("TipoTarjeta");
    return attempt;
}

void lock_request(runtime::CallContext& context, const BancariaRow& row) {
    // Control numbers compare without letter case, so their lock does too.
    context.dataset(data::datasets::Bancaria_BloqueaCobro)
        .param("Clave", "nocontrol|" + std::to_string(row.EstacionID) + '|' + text::to_lower_ascii(row.NoControl))
        .open();
}

Marking mark_sent(runtime::CallContext& context, std::int32_t BancariaID, BancariaRow row,
                  const std::string& RefNoControl) {
    if (sent_once(row.TipoTransaccion)) lock_request(context, row);
    const bool held = charge_unknown(context, row, RefNoControl);
    // Read after the locks: an attempt committed meanwhile is seen.
    Marking marking;
    if ((marking.before = sent_before(context, row, BancariaID)) || held) return marking;
    if (BancariaID == 0) {
        BancariaID = row.BancariaID = runtime::Folio(context, "BancariaID", "");
        insert_bancaria(context, row);
    }
    context.command(data::commands::Bancaria_Intento)
        .param("BancariaID", BancariaID)
        .param("RefNoControl", RefNoControl)
        .execute();
    marking.IntentoID = BancariaID;
    return marking;
}

std::int32_t held_code(std::string_view TipoTransaccion) {
    return runtime::one_of(TipoTransaccion, {"VENTA", "PREAUTORIZACION", "POSTAUTORIZACION"}) ? 15 : 14;
}

void settle_unsent(runtime::CallContext& context, std::int32_t BancariaID, const std::string& message) {
    if (BancariaID == 0) return;
    context.command(data::commands::Bancaria_Rechazo)
        .param("BancariaID", BancariaID)
        .param("TextResult", message)
        .execute();
}

}  // namespace zelvantas::payments::bank
