#include "payments/gateway/gateway.hpp"

#include <fmt/format.h>

#include <cmath>
#include <functional>
#include <optional>

#include "connectors/service_turn.hpp"
#include "operations/consumption/consumption_recording.hpp"
#include "operations/consumption/consumption_row.hpp"
#include "operations/lookups/lookups.hpp"
#include "payments/card_text.hpp"
#include "payments/gateway/card_fingerprint.hpp"
#include "payments/gateway/card_tracks.hpp"
#include "payments/gateway/gateway_form.hpp"
#include "payments/gateway/web_form.hpp"
#include "payments/payment_files.hpp"
#include "payments/recovery_log.hpp"
#include "payments/unknown_outcome.hpp"
#include "payments/write_ahead.hpp"
#include "platform/data/connection.hpp"
#include "platform/remoting/http_client.hpp"
#include "platform/system/error.hpp"
#include "platform/system/text.hpp"
#include "runtime/door_checks.hpp"
#include "runtime/failure_log.hpp"
#include "runtime/key_generator.hpp"
#include "runtime/numeric_helpers.hpp"
#include "runtime/text_helpers.hpp"

namespace zelvantas::payments::gateway {

namespace {

using LibraryZelvantas::TBancaria;
using LibraryZelvantas::TConsumo;

constexpr const char* kSinDecision = "ERROR AL PROCESAR LA TARJETA";
constexpr const char* kUsadaHoy = "ERROR LA TARJETA YA FUE UTILIZADA ESTE DIA";
constexpr const char* kCobroDesconocido =
    "ERROR LA TARJETA TIENE UN COBRO DE RESULTADO DESCONOCIDO, CONCILIAR CON EL BANCO";

struct Sale {
    std::string Terminal;
    std::string Supervisor;
    std::int32_t BombaID = 0;
    std::int32_t EstacionID = 0;
    std::string Track1;
    std::string Track2;
    double Importe = 0;
    std::int32_t Ticket = 0;
    std::string Serie;
    double Comision = 0;
    std::int32_t BancariaTipoID = 0;
    std::int32_t CajaID = 0;
    const char* operation = "Bancaria";  // for the recovery log
};

// The columns of the attempt's row that are not the call's arguments.
struct Decision {
    std::int32_t BancariaID = 0;
    std::string Tarjeta;  // truncated
    std::string Huella;   // the card's fingerprint
    std::string TxID;
    std::string Type;
    std::string CardType;
    std::string BancoEmisor;
    bool unknown = false;  // the post went out and its answer never came back whole
};

// What an approval writes together with its row (CashBack's consumption); it fails by raising.
using ApprovedWrites = std::function<void(const TBancaria&)>;

std::string yymmdd(const CivilTime& at) { return fmt::format("{:02}{:02}{:02}", at.year % 100, at.month, at.day); }

bool same_amount(double a, double b) { return runtime::Redondea(4, a) == runtime::Redondea(4, b); }

// The result of the ticket's approval with this card and amount, for a repeated call.
std::optional<std::string> approved_earlier(runtime::CallContext& context, const Sale& sale, const Decision& card) {
    auto found = context.dataset(data::datasets::spBuscaBancaria);
    found.param("Ticket", sale.Ticket).param("EstacionID", sale.EstacionID).param("Serie", sale.Serie).open();
    for (; !found.eof(); found.next()) {
        const std::string huella = found.as_text("Huella");
        if (found.as_text("Tarjeta") != card.Tarjeta || (!huella.empty() && huella != card.Huella)) continue;
        if (found.as_boolean("Aprobada") && same_amount(found.as_double("Importe"), sale.Importe))
            return found.as_text("Resultado");
    }
    return std::nullopt;
}

// The card's attempts in the series: those on one calendar day that were neither errors nor
// refusals, and those of unknown outcome on any day (the ticket's own among them).
struct CardUses {
    std::int64_t on_day = 0;
    std::int64_t unknown = 0;
};

CardUses card_uses(runtime::CallContext& context, const Decision& card, const std::string& Serie,
                   const CivilTime& at) {
    const double midnight = to_ole_date(CivilTime{at.year, at.month, at.day});
    auto found = context.dataset(data::datasets::spBuscaBancariaFecha);
    found.param("Tarjeta", card.Tarjeta)
        .param("Huella", card.Huella)
        .param("Serie", Serie)
        .param("Desde", data::DateTime{midnight})
        .param("Hasta", data::DateTime{midnight + 1})
        .open();
    return {found.as_integer("Total"), found.as_integer("Desconocidos")};
}

void insert_row(runtime::CallContext& context, const Sale& sale, const Decision& decision, const TBancaria& result) {
    // The tracks are the card itself: the row keeps only that there were some.
    const auto masked = [](const std::string& track) { return track.empty() ? std::string() : std::string(kMascara); };
    auto insert = context.command(data::commands::Insert_dbo_BancariaPasarela);
    // Only an attempt of unknown outcome has a result letter; the others keep it NULL.
    if (decision.unknown) insert.param("PaywResult", kResultadoDesconocido);
    insert.param("BancariaID", decision.BancariaID)
        .param("Terminal", sale.Terminal)
        .param("Fecha", data::DateTime{to_ole_date(context.now())})
        .param("Importe", sale.Importe)
        .param("Comision", sale.Comision)
        .param("Supervisor", sale.Supervisor)
        .param("Tarjeta", decision.Tarjeta)
        .param("Track1", masked(sale.Track1))
        .param("Track2", masked(sale.Track2))
        .param("Resultado", result.Mensaje)
        .param("BombaID", sale.BombaID)
        .param("EstacionID", sale.EstacionID)
        .param("Ticket", sale.Ticket)
        .param("Serie", sale.Serie)
        .param("Aprobada", result.Aprobada)
        .param("TxID", decision.TxID)
        .param("Type", decision.Type)
        .param("CardType", decision.CardType)
        .param("BancoEmisor", decision.BancoEmisor)
        .param("GrupoCaja", 1)
        .param("TipoBancariaID", sale.BancariaTipoID);
    insert.execute();
    context.command(data::commands::Insert_dbo_BancariaHuella)
        .param("BancariaID", decision.BancariaID)
        .param("Huella", decision.Huella)
        .execute();
}

RecoveryEntry recovery_entry(const Sale& sale, const Decision& decision, const TBancaria& result) {
    return {sale.operation, sale.EstacionID, std::to_string(sale.Ticket), decision.BancariaID, decision.Tarjeta,
            decision.unknown ? kResultadoDesconocido : result.Aprobada ? "A" : "R", result.Autorizacion,
            sale.Importe + sale.Comision};
}

// Posts the sale and reads the gateway's answer into the result; the header lines of an approving
// reply, for the gateway log.
std::vector<std::string> ask_gateway(runtime::CallContext& context, const Sale& sale, Decision& decision,
                                     TBancaria& result) {
    try {
        SaleForm form;
        form.id_store = context.configuration().LeeINI("BA_id_store", "");
        form.Importe = sale.Importe;
        form.Comision = sale.Comision;
        form.BancariaID = decision.BancariaID;
        form.Track1 = sale.Track1;
        form.Track2 = sale.Track2;
        form.CajaID = sale.CajaID;
        const auto request = form_request(context.configuration(), kCardGateway, sale_form_body(form),
                                          context.environment().stopping->get_token());
        // No pooled connection waits for the gateway (the call's turn holds its place there).
        context.release_connection();
        const auto reply = post_form(request);
        decision.unknown = false;
        const std::string message = reply.header("response_message").value_or("");
        const std::string authorization = reply.header("authorization_number").value_or("");
        if (!approved_answer(message, authorization)) {
            result.Mensaje = "ERROR " + message;
            return {};
        }
        decision.TxID = reply.header("id_tx").value_or("");
        decision.CardType = reply.header("CardType").value_or("");
        decision.Type = reply.header("OperType").value_or("");
        decision.BancoEmisor = reply.header("IssuingBank").value_or("");
        result.Mensaje = authorization;
        result.Autorizacion = authorization;
        result.Aprobada = true;
        result.ID = decision.BancariaID;
        std::vector<std::string> lines;
        for (const auto& [name, value] : reply.headers) lines.push_back(name + ": " + value);
        return lines;
    } catch (const std::exception& e) {
        const std::string message = runtime::caller_text(context, sale.operation, e);
        decision.unknown = remoting::outcome_of(e) == remoting::RequestOutcome::sent_without_answer;
        result.Mensaje = "ERROR " + (decision.unknown ? unknown_outcome(message) : message);
        if (decision.unknown) write_unknown_outcome_line(context, recovery_entry(sale, decision, result), message);
        return {};
    }
}

// The attempt's row once the gateway has answered (or not): the decision in place of the mark.
void update_row(runtime::CallContext& context, const Decision& decision, const TBancaria& result) {
    auto update = context.command(data::commands::Update_dbo_BancariaPasarela);
    if (decision.unknown) update.param("PaywResult", kResultadoDesconocido);
    update.param("BancariaID", decision.BancariaID)
        .param("Resultado", result.Mensaje)
        .param("Aprobada", result.Aprobada)
        .param("TxID", decision.TxID)
        .param("Type", decision.Type)
        .param("CardType", decision.CardType)
        .param("BancoEmisor", decision.BancoEmisor)
        .execute();
}

// Posts the sale, its row already written ahead as of unknown outcome, and then stores the answer
// with what an approval writes.
void post_sale(runtime::CallContext& context, const Sale& sale, Decision& decision, TBancaria& result,
               const ApprovedWrites& approved_writes) {
    const std::vector<std::string> header_lines = ask_gateway(context, sale, decision, result);
    if (result.Aprobada) {
        try {
            write_lines(context.logs().path_of(kGatewayLog), header_lines);
        } catch (const std::exception& e) {
            // The gateway has approved: a log that cannot be written changes nothing of that.
            context.log_error(std::string(sale.operation) + ": the reply log", e.what());
        }
    }
    record_answer(context, recovery_entry(sale, decision, result), [&] {
        update_row(context, decision, result);
        if (result.Aprobada && approved_writes) approved_writes(result);
    });
}

// Decides the sale from the card's attempts in the series and stores its row, as of unknown outcome
// when the sale is to be posted (true). They are read after a lock on the card in the series that
// every server sharing the database takes, inside the transaction that writes the row: two calls
// with one card decide one after the other, on one server or on two, and the second sees the
// first's row.
bool decide_sale(runtime::CallContext& context, const Sale& sale, const std::string& card, const CivilTime& now,
                 Decision& decision, TBancaria& result, const ApprovedWrites& approved_writes) {
    context.dataset(data::datasets::Bancaria_BloqueaCobro)
        .param("Clave", "pasarela|" + decision.Huella + '|' + text::to_upper_ascii(sale.Serie))
        .open();
    const std::optional<std::string> approved = approved_earlier(context, sale, decision);
    const CardUses uses = card_uses(context, decision, sale.Serie, now);
    if (runtime::EsTarjetaPrueba(context.settings().TarjetasPrueba, card)) {
        if (uses.on_day > 0) {
            result.Mensaje = kUsadaHoy;
        } else {
            decision.TxID = yymmdd(now);
            result.Mensaje = hhmmss(now);
            result.Aprobada = true;
        }
    } else if (uses.unknown > 0) {
        // The gateway may have charged the card already: a person reconciles before it is charged again.
        result.Mensaje = kCobroDesconocido;
    } else if (uses.on_day > 0) {
        result.Mensaje = kUsadaHoy;
    } else if (approved) {
        result.Mensaje = *approved;
        result.Aprobada = true;
        return false;  // the ticket's approval stands: nothing more is stored
    } else {
        decision.unknown = true;
    }
    insert_row(context, sale, decision, result);
    if (!decision.unknown && result.Aprobada && approved_writes) approved_writes(result);
    return decision.unknown;
}

// A sale or withdrawal of zero or less, or a negative commission, or either with a fraction of a
// cent (the form sends them rounded to cents), never reaches the gateway and draws no key: the
// answer is a refusal.
std::optional<TBancaria> refused_sale(double Importe, double Comision) {
    const runtime::DoorCheck door = runtime::DoorCheck()
                                        .positive("Importe", Importe)
                                        .cents("Importe", Importe)
                                        .not_negative("Comision", Comision)
                                        .cents("Comision", Comision);
    if (door) return std::nullopt;
    TBancaria result;
    result.Aprobada = false;
    result.Mensaje = "ERROR " + door.refusal();
    return result;
}

TBancaria run_sale(runtime::CallContext& context, const Sale& sale, const ApprovedWrites& approved_writes) {
    TBancaria result;
    result.Aprobada = false;
    result.Comision = sale.Comision;
    result.Mensaje = kSinDecision;
    const std::string card = card_from_tracks(sale.Track1, sale.Track2);
    result.Tarjeta = card;
    result.NombreCliente = holder_from_track1(sale.Track1);
    Decision decision;
    decision.Tarjeta = truncate_card(card);
    decision.Huella = card_fingerprint(fingerprint_secret(context.configuration()), card);

    // From the daily test to the row no other call of this server uses the card in the series. A
    // call waiting for its turn holds no pooled connection (the one whose turn it is needs one)
    // and one of the gateway's places: over them it is refused at once.
    context.release_connection();
    const connectors::ServiceTurn turn(*context.environment().call_locks,
                                       "gateway\x1f" + decision.Huella + '\x1f' + text::to_upper_ascii(sale.Serie),
                                       context.environment().payment_services.card_gateway,
                                       time_limit(context.configuration(), kCardGateway));
    if (!turn) {
        result.Mensaje = "ERROR Too many calls are waiting for the card gateway";
        return result;
    }
    const CivilTime now = context.now();
    decision.BancariaID = runtime::Folio(context, "BancariaID", "");
    bool post = false;
    store_attempt(context, [&] { post = decide_sale(context, sale, card, now, decision, result, approved_writes); });
    if (post) post_sale(context, sale, decision, result, approved_writes);
    return result;
}

}  // namespace

TBancaria Bancaria(runtime::CallContext& context, const std::string& Terminal, const std::string& Supervisor,
                   std::int32_t BombaID, std::int32_t EstacionID, const std::string& Track1, const std::string& Track2,
                   double Importe, std::int32_t Ticket, const std::string& Serie, double Comision,
                   std::int32_t BancariaTipoID, std::int32_t CajaID) {
    if (auto refused = refused_sale(Importe, Comision)) return *refused;
    return run_sale(context,
                    {Terminal, Supervisor, BombaID, EstacionID, Track1, Track2, Importe, Ticket, Serie, Comision,
                     BancariaTipoID, CajaID},
                    {});
}

TBancaria CashBack(runtime::CallContext& context, std::int32_t EstacionID, std::int32_t BombaID,
                   const std::string& Terminal, const std::string& Track1, const std::string& Track2, double Importe,
                   const std::string& LLave, std::int32_t CajaID) {
    if (auto refused = refused_sale(Importe, context.settings().ComisionCashBack)) return *refused;
    const CivilTime now = context.now();
    const std::int32_t CashBackID = runtime::Folio(context, "CashBackID", "");
    const auto record_withdrawal = [&](const TBancaria& approved) {
        const double rate = operations::lookups::IVAEstacion(context, EstacionID);
        const std::string card = truncate_card(approved.Tarjeta);
        TConsumo consumo;  // what is not set stays zero or empty
        consumo.SecuenciaVenta = CashBackID;
        consumo.Serie = "CASHB";
        consumo.EstacionID = EstacionID;
        operations::consumption::set_load_time(consumo, now);
        consumo.Referencia = card;
        consumo.Tarjeta = card;
        consumo.PosicionCarga = BombaID;
        consumo.Cantidad = Importe;
        consumo.Precio = 1;
        consumo.Importe = Importe;
        consumo.ImpuestoPorcentaje = rate;
        consumo.ImpuestoImporte = runtime::CalculaImpuestoIncluido(Importe, rate);
        consumo.ManualAutomatico = "A";
        consumo.ProductoID = 1000;
        consumo.GasolineroID = operations::lookups::GasolineroID(context);
        consumo.ClienteID = 1;
        if (!operations::consumption::GuardarConsumo(context, consumo))
            throw Error("EConsumo", "No se pudo registrar el retiro " + std::to_string(CashBackID));
    };
    Sale sale{Terminal, LLave, BombaID, EstacionID, Track1, Track2, Importe, CashBackID, "CASHB",
              context.settings().ComisionCashBack, 2, CajaID, "CashBack"};
    TBancaria result = run_sale(context, sale, record_withdrawal);
    result.ID = CashBackID;
    return result;
}

}  // namespace zelvantas::payments::gateway
