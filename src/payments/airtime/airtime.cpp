#include "payments/airtime/airtime.hpp"

#include <fmt/format.h>

#include <cmath>
#include <exception>
#include <optional>

#include "connectors/service_turn.hpp"
#include "operations/consumption/consumption_recording.hpp"
#include "operations/consumption/consumption_row.hpp"
#include "operations/lookups/lookups.hpp"
#include "payments/gateway/web_form.hpp"
#include "payments/recovery_log.hpp"
#include "payments/unknown_outcome.hpp"
#include "payments/write_ahead.hpp"
#include "platform/data/connection.hpp"
#include "platform/remoting/http_client.hpp"
#include "platform/system/error.hpp"
#include "platform/system/numbers.hpp"
#include "runtime/door_checks.hpp"
#include "runtime/key_generator.hpp"
#include "runtime/numeric_helpers.hpp"
#include "runtime/xml_values.hpp"

namespace zelvantas::payments::airtime {

namespace {

using LibraryZelvantas::TConsumo;
using LibraryZelvantas::TTiempoAire;

constexpr const char* kError = "ERROR AL PROCESAR LA RECARGA DE TIEMPO AIRE";
constexpr const char* kSinSaldo = "ERROR AL PROCESAR LA RECARGA DE TIEMPO AIRE [SALDO INSUFICIENTE]";
constexpr const char* kRecargaDesconocida =
    "ERROR AL PROCESAR LA RECARGA DE TIEMPO AIRE [RECARGA ANTERIOR DE RESULTADO DESCONOCIDO, CONCILIAR CON EL "
    "SERVICIO DE TIEMPO AIRE]";
constexpr std::int32_t kClienteTiempoAire = 4;
constexpr double kIVATiempoAire = 15;

struct Row {
    std::int32_t TiempoAireID = 0;
    double Fecha = 0;
    std::string TimeStampID;
    std::string Trans;
    std::string TransID;
    bool Accepted = false;
    bool Desconocido = false;  // the post went out and its answer never came back whole
};

// The working values of one top-up: the call's arguments, its row and what the caller gets.
struct Call {
    std::int32_t EstacionID = 0;
    std::int32_t BombaID = 0;
    std::string Telefono;
    std::int32_t ProveedorID = 0;
    double Importe = 0;
    std::int32_t CajaID = 0;
    std::string LLave;
    CivilTime now;
    Row row{};
    bool stored_ahead = false;     // the row was committed before the post went out
    const char* refusal = nullptr;  // refused, nothing stored, when decided again before the post
    std::exception_ptr failure{};  // raised to the caller once the row is stored
    TTiempoAire result{};
};

// The key under which top-ups of the station's group take turns (a station without a row its own).
std::string group_key(runtime::CallContext& context, std::int32_t EstacionID) {
    auto found = context.dataset(data::datasets::EstacionTiempoAireGrupo);
    found.param("EstacionID", EstacionID).open();
    if (found.eof()) return "airtime\x1fstation\x1f" + std::to_string(EstacionID);
    return "airtime\x1fgroup\x1f" + std::to_string(found.as_integer("TiempoAireGrupoID"));
}

// A top-up of the same amount to the same telephone at the station whose outcome nobody knows yet:
// it may have been sold.
bool unknown_top_up(runtime::CallContext& context, std::int32_t EstacionID, const std::string& Telefono,
                    double Importe) {
    auto found = context.dataset(data::datasets::TiempoAireDesconocida);
    found.param("EstacionID", EstacionID).param("Telefono", Telefono).param("Importe", Importe).open();
    return found.as_integer("Total") > 0;
}

double credit(runtime::CallContext& context, std::int32_t EstacionID) {
    auto found = context.dataset(data::datasets::spSaldoTiempoAire);
    found.param("EstacionID", EstacionID).open();
    return runtime::Redondea(2, found.as_double("Saldo"));
}

std::string body_of(const std::string& Telefono, std::int32_t ProveedorID, double Importe, const std::string& stamp,
                    const runtime::Configuration& configuration) {
    return gateway::form_body({
        {"eUser", configuration.LeeINI("TA_eUser", "")},
        {"ePassword", configuration.LeeINI("TA_ePassword", "")},
        {"serial", configuration.LeeINI("TA_serial", "")},
        {"ptid", configuration.LeeINI("TA_ptid", "")},
        {"tellerLogin", configuration.LeeINI("TA_tellerLogin", "")},
        {"idMaster", configuration.LeeINI("TA_idMaster", "")},
        {"idProvider", std::to_string(ProveedorID)},
        {"topUpTelephone", Telefono},
        {"amount", numbers::format_fixed(Importe, 0)},
        {"posTimeStamp", stamp},
    });
}

// The body's lines, for the reply log.
std::vector<std::string> lines_of(const std::string& body) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    while (from < body.size()) {
        std::size_t end = body.find('\n', from);
        if (end == std::string::npos) end = body.size();
        std::string line = body.substr(from, end - from);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        from = end + 1;
    }
    return lines;
}

std::int32_t product_of(std::int32_t ProveedorID) {
    return ProveedorID >= 1 && ProveedorID <= 3 ? 1000 + ProveedorID : 0;
}

void insert_row(runtime::CallContext& context, const Call& call) {
    const Row& row = call.row;
    context.command(data::commands::Insert_dbo_TiempoAire)
        .param("TiempoAireID", row.TiempoAireID)
        .param("Fecha", data::DateTime{row.Fecha})
        .param("Telefono", call.Telefono)
        .param("Importe", call.Importe)
        .param("ProveedorID", call.ProveedorID)
        .param("CajaID", call.CajaID)
        .param("EstacionID", call.EstacionID)
        .param("BombaID", call.BombaID)
        .param("TimeStampID", row.TimeStampID)
        .param("TransID", row.TransID)
        .param("Trans", row.Trans)
        .param("LLave", call.LLave)
        .param("Accepted", row.Accepted)
        .param("Desconocido", row.Desconocido)
        .execute();
}

// The service's answer on the row written ahead.
void update_row(runtime::CallContext& context, const Row& row) {
    context.command(data::commands::Update_dbo_TiempoAire)
        .param("TiempoAireID", row.TiempoAireID)
        .param("TransID", row.TransID)
        .param("Trans", row.Trans)
        .param("Accepted", row.Accepted)
        .param("Desconocido", row.Desconocido)
        .execute();
}

// The consumption of an accepted top-up, of the airtime customer: what lowers the group's credit.
void record_top_up(runtime::CallContext& context, const Call& call) {
    TConsumo consumo;  // what is not set stays zero or empty
    consumo.SecuenciaVenta = runtime::Folio(context, "FolioOtrosID", "");
    consumo.Serie = "TA";
    consumo.EstacionID = call.EstacionID;
    operations::consumption::set_load_time(consumo, call.now);
    consumo.Referencia = call.Telefono;
    consumo.Tarjeta = call.Telefono;
    consumo.PosicionCarga = call.BombaID;
    consumo.Cantidad = 1;
    consumo.Precio = call.Importe;
    consumo.Importe = call.Importe;
    consumo.ImpuestoPorcentaje = kIVATiempoAire;
    consumo.ImpuestoImporte = runtime::Redondea(2, runtime::CalculaImpuestoIncluido(call.Importe, kIVATiempoAire));
    consumo.ManualAutomatico = "A";
    consumo.ProductoID = product_of(call.ProveedorID);
    consumo.GasolineroID = operations::lookups::GasolineroID(context);
    consumo.ClienteID = kClienteTiempoAire;
    if (!operations::consumption::GuardarConsumo(context, consumo))
        throw Error("EConsumo", "No se pudo registrar la recarga " + std::to_string(call.row.TiempoAireID));
}

// The service's answer: kept in the reply log for people, and an accepted top-up's keys put into
// the result and the row.
void take_reply(runtime::CallContext& context, const std::string& body, TTiempoAire& result, Row& row) {
    try {
        gateway::replace_log(context.logs().path_of(kAirtimeLog), lines_of(body));
    } catch (const std::exception& e) {
        // The reply log is for people; the top-up goes on without it.
        context.log_error("TiempoAire: the reply log", e.what());
    }
    const runtime::NameValueList reply = runtime::ObtenValoresXML(body);
    if (reply.value("accepted") != "True") return;
    result.Accepted = true;
    result.TransID = reply.value("transID");
    result.idTrans = reply.value("idTrans");
    result.Notes = reply.value("notes");
    result.Instructions = reply.value("instructions");
    row.Trans = result.idTrans;
    row.TransID = result.TransID;
    row.Accepted = true;
}

// The recovery line's fields: the row's outcome so far ("A", "U" or "R") and the service's key.
RecoveryEntry recovery_entry(const Call& call) {
    const Row& row = call.row;
    return {"TiempoAire", call.EstacionID, row.TimeStampID, row.TiempoAireID, call.Telefono,
            row.Accepted ? "A" : row.Desconocido ? kResultadoDesconocido : "R", row.Trans, call.Importe};
}

// A top-up that may repeat a top-up of unknown outcome (named first: that one counts against the
// credit too), or one above the credit (read only in the group's turn), is refused: the refusal's
// text, or nullptr. Asked before the row's key is drawn, and again, under the database's lock,
// before the row is stored.
const char* refusal_in_turn(runtime::CallContext& context, const Call& call, bool in_turn) {
    if (unknown_top_up(context, call.EstacionID, call.Telefono, call.Importe)) return kRecargaDesconocida;
    if (in_turn && call.Importe > credit(context, call.EstacionID)) return kSinSaldo;
    return nullptr;
}

// The row's time stamp (the one the service is sent) and its key.
void draw_row(runtime::CallContext& context, Call& call) {
    call.row.TimeStampID = time_stamp(call.now);
    call.row.Fecha = to_ole_date(call.now);
    call.row.TiempoAireID = runtime::Folio(context, "TiempoAireID", "");
}

// Posts the top-up, its row stored and committed first, and takes the service's answer. A failure
// is kept for the caller; one after the whole request went out leaves the row of unknown outcome,
// with its recovery line.
void post_top_up(runtime::CallContext& context, Call& call, const std::string& group, bool in_turn) {
    Row& row = call.row;
    // The top-up is written ahead, as of unknown outcome until the service's answer replaces it.
    row.Desconocido = true;
    try {
        if (!in_turn) throw Error("EHttpClientError", "Too many calls are waiting for the airtime service");
        const auto request = gateway::form_request(
            context.configuration(), gateway::kAirtimeService,
            body_of(call.Telefono, call.ProveedorID, call.Importe, row.TimeStampID, context.configuration()),
            context.environment().stopping->get_token());
        store_attempt(context, [&] {
            // Decided again after a lock on the group that every server sharing the database takes:
            // a top-up another server stored meanwhile counts against the credit and as unknown.
            context.dataset(data::datasets::Bancaria_BloqueaCobro).param("Clave", "tiempoaire|" + group).open();
            call.refusal = refusal_in_turn(context, call, true);
            if (!call.refusal) insert_row(context, call);
        });
        if (call.refusal) return;
        call.stored_ahead = true;
        const std::string body = gateway::post_form(request).body;
        row.Desconocido = false;
        take_reply(context, body, call.result, row);
    } catch (const std::exception& e) {
        call.failure = std::current_exception();
        row.Desconocido =
            call.stored_ahead && remoting::outcome_of(e) == remoting::RequestOutcome::sent_without_answer;
        if (row.Desconocido) {
            write_unknown_outcome_line(context, recovery_entry(call), e.what(), kConTiempoAire);
            call.failure =
                std::make_exception_ptr(Error("EHttpClientError", unknown_outcome(e.what(), kConTiempoAire)));
        }
    }
}

// The answer in place of the mark, with an accepted top-up's consumption.
void store_answer(runtime::CallContext& context, const Call& call) {
    if (call.stored_ahead) {
        record_answer(context, recovery_entry(call), [&] {
            update_row(context, call.row);
            if (call.row.Accepted) record_top_up(context, call);
        });
    } else {
        // Nothing went out: the attempt is stored as not accepted.
        runtime::Transaction transaction(context);
        insert_row(context, call);
        transaction.commit();
    }
}

}  // namespace

std::string time_stamp(const CivilTime& at) {
    return fmt::format("{:04}{:02}{:02}{:02}{:02}{:02}_{:03}00", at.year, at.month, at.day, at.hour, at.minute,
                       at.second, at.millisecond);
}

TTiempoAire TiempoAire(runtime::CallContext& context, std::int32_t EstacionID, std::int32_t BombaID,
                       const std::string& Telefono, std::int32_t ProveedorID, double Importe, std::int32_t CajaID,
                       const std::string& LLave) {
    Call call{EstacionID, BombaID, Telefono, ProveedorID, Importe, CajaID, LLave, context.now()};
    TTiempoAire& result = call.result;
    result.Accepted = false;
    result.Notes = kError;
    result.Proveedor = ProveedorID;
    result.Telefono = Telefono;
    result.Importe = Importe;
    // The web service takes whole amounts: a fraction would be charged rounded but recorded exact.
    if (!runtime::is_positive_amount(Importe) || Importe != std::floor(Importe)) return result;

    // From the credit check to the consumption that lowers it no other top-up of the group runs.
    const std::string group = group_key(context, EstacionID);
    // A call waiting for its turn holds no pooled connection (the one whose turn it is needs one)
    // and one of the web service's places: over them it does not ask, and its row says so.
    context.release_connection();
    const connectors::ServiceTurn turn(*context.environment().call_locks, group,
                                       context.environment().payment_services.airtime,
                                       gateway::time_limit(context.configuration(), gateway::kAirtimeService));
    if (const char* refusal = refusal_in_turn(context, call, static_cast<bool>(turn))) {
        result.Notes = refusal;
        return result;
    }
    draw_row(context, call);
    post_top_up(context, call, group, static_cast<bool>(turn));
    if (call.refusal) {
        result.Notes = call.refusal;
        return result;
    }
    store_answer(context, call);
    if (call.failure) std::rethrow_exception(call.failure);
    return result;
}

}  // namespace zelvantas::payments::airtime
