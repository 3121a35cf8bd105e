/*
 * Keeps a request from being sent to the bank twice. mark_sent locks the request, looks for a hold
 * and for an earlier attempt, and only when it finds neither marks the row as out, inserting it
 * first if needed. The caller sends after that and then replaces the mark with the answer. An
 * attempt whose mark was never replaced has an unknown outcome, and its time limit and sending
 * process tell whether it may still be under way.
 */
#include "payments/bank/rows/sent_requests.hpp"

#include "payments/bank/rows/unknown_holds.hpp"
#include "platform/data/connection.hpp"
#include "platform/system/process_identity.hpp"
#include "platform/system/text.hpp"
#include "runtime/key_generator.hpp"
#include "runtime/text_helpers.hpp"

namespace zelvantas::payments::bank {

namespace {

constexpr double kHalfCent = 0.005;
// How long past the bank's time limit a request is still taken to be out: the sending call's
// storing of the answer, and the clocks of servers sharing the database set a little apart.
constexpr std::chrono::seconds kOutMargin{30};

bool charge(std::string_view TipoTransaccion) {
    return runtime::one_of(TipoTransaccion, {"VENTA", "PREAUTORIZACION"});
}

}  // namespace

bool SentAttempt::unknown() const { return PaywResult == kResultadoDesconocido; }

Hold SentAttempt::hold() const {
    if (!unknown()) return Hold::none;
    return still_out ? Hold::in_progress : Hold::unknown;
}

// Decides both whether mark_sent takes the request lock and whether sent_before searches at all; a
// type outside the list, such as GET_KEY, skips both.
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
    // Only an attempt of unknown outcome can still be out; for an answered one the time and
    // process are not looked at.
    attempt.still_out = attempt.unknown() &&
                        still_out(context, found.as_date_time("EnCursoHasta"), found.as_text("EnviadaPor"));
    return attempt;
}

void lock_request(runtime::CallContext& context, const BancariaRow& row) {
    // Control numbers compare without letter case, so their lock does too.
    context.dataset(data::datasets::Bancaria_BloqueaCobro)
        .param("Clave", "nocontrol|" + std::to_string(row.EstacionID) + '|' + text::to_lower_ascii(row.NoControl))
        .open();
}

Marking mark_sent(runtime::CallContext& context, std::int32_t BancariaID, BancariaRow row,
                  const std::string& RefNoControl, std::chrono::milliseconds bank_time_limit) {
    if (sent_once(row.TipoTransaccion)) lock_request(context, row);
    Marking marking;
    // A hold does not end the work yet: the earlier attempt is looked up as well, so the caller
    // gets both findings.
    marking.held = charge_hold(context, row, RefNoControl);
    // Read after the locks: an attempt committed meanwhile is seen.
    if ((marking.before = sent_before(context, row, BancariaID)) || marking.held != Hold::none) return marking;
    if (BancariaID == 0) {
        // `row` is a copy, so the caller learns the new key only from IntentoID, which is set once
        // the mark is written.
        BancariaID = row.BancariaID = runtime::Folio(context, "BancariaID", "");
        insert_bancaria(context, row);
    }
    constexpr double kMillisecondsPerDay = 86'400'000.0;
    // OLE dates count in days: a limit of 90 s plus the 30 s margin is 120,000 ms, or about
    // 0.00139 of a day.
    const double out_until = to_ole_date(context.now()) + (bank_time_limit + kOutMargin).count() / kMillisecondsPerDay;
    context.command(data::commands::Bancaria_Intento)
        .param("BancariaID", BancariaID)
        .param("RefNoControl", RefNoControl)
        .param("EnCursoHasta", data::DateTime{out_until})
        .param("EnviadaPor", process_identity::this_process())
        .execute();
    marking.IntentoID = BancariaID;
    return marking;
}

std::int32_t held_code(std::string_view TipoTransaccion, Hold hold) {
    // Being in progress outranks the type: a CANCELACION gives 16 while in progress and 14 when
    // its outcome is unknown. Hold::none is not told apart, so ask only for a request that is
    // held.
    if (hold == Hold::in_progress) return 16;
    return runtime::one_of(TipoTransaccion, {"VENTA", "PREAUTORIZACION", "POSTAUTORIZACION"}) ? 15 : 14;
}

void settle_unsent(runtime::CallContext& context, std::int32_t BancariaID, const std::string& message) {
    // Zero means that no row was made for the request, so there is nothing to update.
    if (BancariaID == 0) return;
    context.command(data::commands::Bancaria_Rechazo)
        .param("BancariaID", BancariaID)
        .param("TextResult", message)
        .execute();
}

}  // namespace zelvantas::payments::bank
