/*
 * Records loads in the database, reports those tied to the TRAXO service and puts the folio it
 * gives back on the stored load. A card ticket first tries the path of its pending authorisation
 * and takes the ordinary one when there is none or another call used it; REDGuardaConsumoTRAXO has
 * one path and answers with the service's reply. Recordings run in a transaction inside
 * context.retrying, and leaving before the commit undoes the cleared authorisations too. The
 * report comes after the commit, since the folio update looks for the stored row.
 */
#include "operations/traxo/traxo_consumption.hpp"

#include <optional>

#include "connectors/service_mod_traxo.hpp"
#include "connectors/sibling_endpoint.hpp"
#include "connectors/waiting_place.hpp"
#include "operations/authorization/pending_authorizations.hpp"
#include "operations/consumption/consumption_recording.hpp"
#include "operations/consumption/consumption_row.hpp"
#include "operations/consumption/running_totals.hpp"
#include "runtime/log_formats.hpp"

namespace zelvantas::operations::traxo {

namespace commands = data::commands;
namespace datasets = data::datasets;
using namespace LibraryZelvantas;
using connectors::connector_settings;
using connectors::TServiceModTRAXO;
using connectors::WaitingPlace;

namespace {

constexpr const char* kSerieTRAXO = "TRX";
constexpr const char* kLineaPeticion =
    "%s - > [PeticionConsumo] Referencia: %s | EstacionID: %d | ClienteID: %d | VehiculoID: %d | Importe: %f";
// Folio here is the ConsumoID of the stored load; in the next pattern it is the folio given by the
// service.
constexpr const char* kLineaGuardado = "%s - > [GuardaConsumo] Referencia: %s | Folio: %d | Respuesta: %s";
constexpr const char* kLineaRespuesta = "%s - > [Respuesta] Referencia: %s | Folio: %d";
constexpr const char* kLineaFolioPerdido =
    "%s -> Folio TRAXO - EstacionID: %d | TramaID: %d | Referencia: %s ( %s ) ";
constexpr const char* kLineaSinRespuesta = "%s - > [SinRespuesta] Referencia: %s | EstacionID: %d | TramaID: %d";
constexpr const char* kLineaNoReportado = "%s - > [NoReportado] Referencia: %s | EstacionID: %d | TramaID: %d";

void write_log(CallContext& context, const char* pattern, const auto&... args) {
    context.logs().write(kTRAXOLog, runtime::format_text(pattern, runtime::log_time_stamp(context.now()), args...));
}

// Clears the vehicle's card and TRAXO authorisations under this server's station owner, which
// every authorisation row carries, holding the customer first. Part of the recording's
// transaction: a failure raises, and nothing is recorded. Every recording takes its rows in one
// order (the customer, authorisations, key counters, the consumption, the vehicle's running
// totals), so that two recordings of one vehicle cannot deadlock; a race lost all the same runs the
// transaction again (CallContext::retrying).
void clear_vehicle_authorizations(CallContext& context, const TConsumo& consumo) {
    authorization::hold_customer(context, consumo.ClienteID);
    authorization::delete_vehicle_authorizations(context, consumo.ClienteID, consumo.VehiculoID,
                                                 context.settings().GasolineroID);
}

void write_ticket_line(CallContext& context, const char* pattern, const TConsumo& consumo) {
    write_log(context, pattern, runtime::mask_reference(consumo.Tarjeta), consumo.EstacionID, consumo.SecuenciaVenta);
}

// The TRAXO path: the consumption and the deletion of its pending authorisation `AutorizacionID`
// in one transaction. Empty when the authorisation is gone (another call recorded the load).
// Raises when the vehicle's authorisations cannot be cleared.
std::optional<bool> record_traxo_load(CallContext& context, TConsumo& consumo, std::int32_t AutorizacionID) {
    // Three outcomes: empty when the authorisation was already gone, false when GuardarConsumo
    // refuses the load, true after the commit. The transaction is opened inside the retried
    // lambda, so a repeated attempt starts with a new one.
    return context.retrying([&]() -> std::optional<bool> {
        runtime::Transaction transaction(context);
        authorization::hold_customer(context, consumo.ClienteID);
        // The number of deleted rows decides who records the load: when two calls found the same
        // authorisation, the one that deletes it gets 1 and goes on, the other gets 0 and leaves
        // with nothing recorded.
        if (context.command(commands::AutorizacionEliminar).param("AutorizacionID", AutorizacionID).execute() != 1)
            return std::nullopt;
        clear_vehicle_authorizations(context, consumo);
        if (!consumption::GuardarConsumo(context, consumo)) return false;
        transaction.commit();
        return true;
    });
}

// The ordinary path; a failure raises.
bool record_card_load(CallContext& context, const std::string& Tarjeta, TConsumo& consumo) {
    // The vehicle has to be settled before the transaction, because the clearing below goes by
    // `consumo`. An unknown reference leaves the caller's VehiculoID in place.
    auto referencia = context.dataset(datasets::spBuscaReferencia);
    referencia.param("Referencia", consumo.Tarjeta).open();
    if (!referencia.eof()) consumo.VehiculoID = referencia.as_integer("VehiculoID");

    return context.retrying([&] {
        runtime::Transaction transaction(context);
        if (!Tarjeta.empty()) clear_vehicle_authorizations(context, consumo);
        if (!consumption::GuardarConsumo(context, consumo)) return false;
        // A failure of the totals is logged by the update; the load stays recorded.
        if (!Tarjeta.empty()) consumption::ActualizaHistorial(context, consumo);
        transaction.commit();
        return true;
    });
}

}  // namespace

Z_TRAXO_TAutoriza TraxoReports::report(CallContext& context, const TConsumo& consumo) {
    Z_TRAXO_TAutoriza answer;
    // The flag is not cleared again in this class. In a batch of 50 reported loads where the third
    // gets no answer, the log receives one SinRespuesta line and 47 NoReportado lines.
    if (unanswered_) {
        write_ticket_line(context, kLineaNoReportado, consumo);
        return answer;
    }
    context.release_connection();
    const runtime::SiblingEndpoint& endpoint = context.environment().siblings.traxo;
    {
        // The inner block ends the waiting place and the connector before the log line and the
        // folio update, so neither is held during database work.
        const WaitingPlace place(endpoint);
        if (place) {
            TServiceModTRAXO connector(connector_settings(context, endpoint, TServiceModTRAXO::defaults()));
            answer = connector.GuardaConsumo(consumo);
            // Asked apart from acceptance: a refusal is an answer too, and leaves the following
            // loads free to be reported.
            unanswered_ = !connector.answered();
        } else {
            unanswered_ = true;
        }
    }
    if (unanswered_) write_ticket_line(context, kLineaSinRespuesta, consumo);
    if (answer.Auth->Accepted)
        TRAXO_ActualizaAuthCode(context, consumo.Tarjeta, consumo.SecuenciaVenta, consumo.EstacionID, answer.Folio);
    return answer;
}

void TraxoReports::report_after_commit(CallContext& context, const TConsumo& consumo) {
    // `consumo` is copied into the callback, as the caller's object may be gone by the commit.
    // Failures stop here because the load is already committed, and an exception would make a
    // recorded load look lost.
    context.after_commit([this, &context, consumo] {
        try {
            report(context, consumo);
        } catch (const std::exception& e) {
            context.logs().write(consumption::kErrorLog,
                                 runtime::format_text(kLineaFolioPerdido, runtime::log_time_stamp(context.now()),
                                                      consumo.EstacionID, consumo.SecuenciaVenta,
                                                      runtime::mask_reference(consumo.Tarjeta), std::string(e.what())));
        }
    });
}

// Each part is shifted left by the digits after it: 5-01-2026 at .007 gives 50000000 + 100000 +
// 26000 + 7 = 50126007, without the day's leading zero. The largest result, 311299999 for 31-12-99
// at .999, fits the 32-bit type.
std::int32_t odometer_from_time(const CivilTime& at) {
    return at.day * 10'000'000 + at.month * 100'000 + (at.year % 100) * 1'000 + at.millisecond;
}

bool record_card_ticket(CallContext& context, const std::string& Tarjeta, TConsumo Consumo, TraxoReports& reports,
                        const consumption::RecordingGuard& guard) {
    if (const runtime::DoorCheck door = consumption::check_consumo(Consumo); !door) {
        // Refused as GuardarConsumo refuses it, with its line.
        consumption::log_lost_sale(context, Consumo, door.refusal());
        return false;
    }
    // Looks at the ticket's own card text, not at the parameter `Tarjeta`, which matters in the
    // ordinary path alone. A lower-case "e" does not count.
    if (context.settings().ModTRAXO && Consumo.Tarjeta.find('E') != std::string::npos) {
        auto pendiente = context.dataset(datasets::TRAXO_BuscaAutorizacion);
        pendiente.param("Referencia", Consumo.Tarjeta)
            .param("EstacionID", Consumo.EstacionID)
            .param("Tipo", authorization::kTipoTRAXO)
            .open();
        if (!pendiente.eof()) {
            const std::int32_t AutorizacionID = pendiente.as_integer("AutorizacionID");
            // Starts as false, not empty: when the guard swallows a failure the assignment is
            // skipped, and the call has to end as not recorded. Empty comes from record_traxo_load
            // itself and sends the load down the ordinary path.
            std::optional<bool> recorded = false;
            guard(Consumo, [&] { recorded = record_traxo_load(context, Consumo, AutorizacionID); });
            if (recorded) {
                if (*recorded) {
                    // Only the report carries it: the stored load keeps its 0.
                    if (Consumo.Kilometraje == 0) Consumo.Kilometraje = odometer_from_time(context.now());
                    reports.report_after_commit(context, Consumo);
                }
                return *recorded;
            }
        }
    }
    bool recorded = false;
    guard(Consumo, [&] { recorded = record_card_load(context, Tarjeta, Consumo); });
    return recorded;
}

bool TarjetaConsumo(CallContext& context, const std::string& Tarjeta, TConsumo Consumo) {
    TraxoReports reports;
    return record_card_ticket(context, Tarjeta, std::move(Consumo), reports,
                              [&context](const TConsumo&, const std::function<void()>& recording) {
                                  context.try_step("TarjetaConsumo", recording);
                              });
}

Z_TRespuestaGuardaConsumo REDGuardaConsumoTRAXO(CallContext& context, TConsumo Consumo) {
    const std::string masked = runtime::mask_reference(Consumo.Tarjeta);
    write_log(context, kLineaPeticion, masked, Consumo.EstacionID, Consumo.ClienteID, Consumo.VehiculoID,
              Consumo.Importe);
    Z_TRespuestaGuardaConsumo answer;
    answer.Auth->Accepted = false;
    answer.Auth->Codigo = 0;
    Consumo.Serie = kSerieTRAXO;

    Z_TGuardaConsumo stored;
    // If the step fails, `stored` stays as constructed and counts as not recorded below.
    context.try_step("REDGuardaConsumoTRAXO", [&] {
        stored = context.retrying([&] {
            runtime::Transaction transaction(context);
            clear_vehicle_authorizations(context, Consumo);
            Z_TGuardaConsumo recorded = consumption::GuardarConsumo2(context, Consumo);
            // A refused load skips the commit, which also takes back the clearing, yet its answer
            // is still returned for the log line.
            if (recorded.Auth->Accepted) transaction.commit();
            return recorded;
        });
    });
    write_log(context, kLineaGuardado, masked, stored.ConsumoID, stored.Auth->Accepted ? "True" : "False");
    if (!stored.Auth->Accepted) return answer;

    TraxoReports reports;
    // Reported directly, not through report_after_commit, because the service's answer is part of
    // the return value. From here a false Accepted stands for a refusal or silence of the service;
    // the load stays recorded.
    const Z_TRAXO_TAutoriza traxo = reports.report(context, Consumo);
    answer.Auth->Accepted = traxo.Auth->Accepted;
    answer.Auth->Codigo = traxo.Auth->Codigo;
    answer.AuthCode = traxo.Folio;
    write_log(context, kLineaRespuesta, masked, traxo.Folio);
    return answer;
}

bool TRAXO_ActualizaAuthCode(CallContext& context, const std::string& Referencia, std::int32_t Secuencia,
                             std::int32_t EstacionID, std::int32_t AuthCode) {
    return context.command(commands::TRAXO_ActualizaAuthCode)
               .param("AuthCode", AuthCode)
               .param("Secuencia", Secuencia)
               .param("EstacionID", EstacionID)
               .param("Referencia", Referencia)
               .execute() > 0;
}

}  // namespace zelvantas::operations::traxo
