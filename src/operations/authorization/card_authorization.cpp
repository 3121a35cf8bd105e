#include "operations/authorization/card_authorization.hpp"

#include <exception>
#include <optional>
#include <string_view>
#include <utility>

#include "operations/authorization/card_rules.hpp"
#include "operations/authorization/pending_authorizations.hpp"
#include "operations/authorization/status_messages.hpp"
#include "operations/authorization/traxo_authorization.hpp"
#include "operations/lookups/lookups.hpp"
#include "platform/system/error.hpp"
#include "runtime/door_checks.hpp"
#include "runtime/key_generator.hpp"
#include "runtime/log_formats.hpp"

namespace zelvantas::operations::authorization {

namespace datasets = data::datasets;
using namespace LibraryZelvantas;

namespace {

constexpr int kErrorStatus = 1;
constexpr int kUnknownReference = 103;
constexpr int kOverdueInvoice = 1000;
constexpr const char* kOverdueText = "CREDITO SUSPENDIDO: SE ENCONTRO AL MENOS UNA FACTURA VENCIDA";

// The cap of a single load for each caller of the rules engine.
struct LoadCap {
    double litres, money;
};
constexpr LoadCap kCapAutoriza{700, 9500};
constexpr LoadCap kCapVerifone{900, 9000};
constexpr LoadCap kCapConsulta{999, 9999};

bool has_overdue_invoice(CallContext& context, std::int32_t ClienteID) {
    const CivilTime now = context.now();
    auto vencidas = context.dataset(datasets::spBuscaFacturasVencidas);
    vencidas.param("ClienteID", ClienteID)
        .param("Hoy", data::DateTime{to_ole_date(CivilTime{.year = now.year, .month = now.month, .day = now.day})})
        .open();
    return !vencidas.eof();
}

// The card row of SaldoTarjeta; empty when the card is not registered under that owner.
std::optional<data::Dataset> open_card(CallContext& context, std::int32_t Identificador, std::int32_t ClienteID,
                                       std::int32_t VehiculoID) {
    auto tarjeta = context.dataset(datasets::SaldoTarjeta);
    tarjeta.param("Identificador", Identificador).param("ClienteID", ClienteID).param("TarjetaID", VehiculoID).open();
    if (tarjeta.eof()) return std::nullopt;
    return tarjeta;
}

// What a judgement of a card reads, its customer held first (hold_customer): whether the card has
// an authorisation pending, the pending loads of the card and of its customer, the customer's
// credit, status and name, and the card's row. Pending rows are those stored under this server's
// owner; the customer and the card are looked up under the card's. Everything is sent with the
// hold, in one round trip: the reads run after the hold was granted, so they see every
// transaction that held the customer before, and nothing that holds it after.
class CardView {
public:
    CardView(CallContext& context, const CardOwner& card)
        : pendiente_(context.dataset(datasets::spBuscaAutorizacionTarjeta)),
          tarjeta_(context.dataset(datasets::ValidarTarAutorizaciones)),
          saldo_(context.dataset(datasets::CreditoDisponibleCliente)),
          cliente_(context.dataset(datasets::ValidarCliAutorizaciones)),
          card_(context.dataset(datasets::SaldoTarjeta)) {
        const std::int32_t own = context.settings().GasolineroID;
        hold_customer(context, card.ClienteID);
        pendiente_.param("ClienteID", card.ClienteID).param("GasolineroID", own).param("VehiculoID", card.VehiculoID);
        tarjeta_.param("Identificador", own).param("TarjetaID", card.VehiculoID).param("ClienteID", card.ClienteID);
        saldo_.param("ClienteID", card.ClienteID);
        cliente_.param("Identificador", card.GasolineroID)
            .param("GasolineroAutorizacion", own)
            .param("ClienteID", card.ClienteID);
        card_.param("Identificador", card.GasolineroID)
            .param("ClienteID", card.ClienteID)
            .param("TarjetaID", card.VehiculoID);
        for (data::Dataset* read : {&pendiente_, &tarjeta_, &saldo_, &cliente_, &card_}) read->send();
    }

    // Whether a card authorisation of the card is pending (BuscaAutorizacionTajeta).
    bool load_in_progress() const { return !pendiente_.eof(); }

    // The pending loads and the customer into `input`; the customer's RFC when it was found.
    std::optional<std::string> pending(CardRulesInput& input) const {
        input.PendienteLT = tarjeta_.as_double("Volumen");
        input.PendienteMN = tarjeta_.as_double("Importe");
        input.Saldo = saldo_.as_double("Saldo");  // 0 without the customer
        if (cliente_.eof()) return std::nullopt;
        input.NombreCliente = cliente_.as_text("Nombre");
        input.EstatusCliente = cliente_.as_text("Estatus");
        input.PendienteClienteMN = cliente_.as_double("Importe");
        return cliente_.as_text("RFC");
    }

    // The card's row; null when the card is not registered under its owner.
    const data::Dataset* card() const { return card_.eof() ? nullptr : &card_; }

private:
    data::Dataset pendiente_, tarjeta_, saldo_, cliente_, card_;
};

// What every caller of the rules engine reads of the card: limits, totals, loads and schedule.
void fill_limits(const data::Dataset& row, CardRulesInput& input) {
    input.LimiteLTTurno = row.as_double("LimiteLTTurno");
    input.LimiteLTDia = row.as_double("LimiteLTDia");
    input.LimiteLTSemana = row.as_double("LimiteLTSemana");
    input.LimiteLTMes = row.as_double("LimiteLTMes");
    input.LimiteMNTurno = row.as_double("LimiteMNTurno");
    input.LimiteMNDia = row.as_double("LimiteMNDia");
    input.LimiteMNSemana = row.as_double("LimiteMNSemana");
    input.LimiteMNMes = row.as_double("LimiteMNMes");
    input.ActualLTTurno = row.as_double("ActualLTTurno");
    input.ActualLTDia = row.as_double("ActualLTDia");
    input.ActualLTSemana = row.as_double("ActualLTSemana");
    input.ActualLTMes = row.as_double("ActualLTMes");
    input.ActualMNTurno = row.as_double("ActualMNTurno");
    input.ActualMNDia = row.as_double("ActualMNDia");
    input.ActualMNSemana = row.as_double("ActualMNSemana");
    input.ActualMNMes = row.as_double("ActualMNMes");
    input.CargasMaximas = row.as_integer("CargasMaximas");
    input.ActualCargas = row.as_integer("ActualCargas");
    input.Lunes = row.as_text("Lunes");
    input.Martes = row.as_text("Martes");
    input.Miercoles = row.as_text("Miercoles");
    input.Jueves = row.as_text("Jueves");
    input.Viernes = row.as_text("Viernes");
    input.Sabado = row.as_text("Sabado");
    input.Domingo = row.as_text("Domingo");
}

// The card itself: status, PIN, digit, expiry, products and what the answer carries.
void fill_card(const data::Dataset& row, CardRulesInput& input) {
    fill_limits(row, input);
    input.Estatus = row.as_text("Estatus");
    input.NIP = row.as_text("NIP");
    input.Clasificacion = row.as_integer("Clasificacion");
    input.FechaExpira = row.as_date_time("FechaExpira");
    input.Nombre = row.as_text("Nombre");
    input.CentroCostos = row.as_text("CentroCostos");
    input.Identificacion = row.as_text("Identificacion");
    input.ProductoAutorizado = row.as_text("ProductoAutorizado");
    input.RequiereOdometro = row.as_boolean("Odometro");
    input.DigitoSeguridad = row.as_integer("DigitoSeguridad");
}


// The outcome once the card was found: its text, and as the status the authorisation key (the
// new one, or the request's own on a refusal, whose reason travels only as the text).
void set_outcome(TTarjeta& answer, int code, std::int32_t AutorizacionID) {
    answer.MsnError = ObtenMensaje(code);
    answer.Status = AutorizacionID;
}

// Judges the card and, when authorised, stores the pending authorisation. From the pending check
// to the store the customer is locked, so that parallel requests of the customer's cards see each
// other's authorisations; the store is the last step, so a failure leaves nothing behind.
void authorize_card(CallContext& context, TAutoriza& Autoriza, const CardOwner& card, AuthorizationAhead& ahead,
                    TTarjeta& answer) {
    const std::int32_t own = context.settings().GasolineroID;
    const std::int32_t requested = Autoriza.AutorizacionID;
    // The catalogue's prices do not depend on the customer: read before the transaction, which
    // holds the customer (and on SQLite the one writer's turn) for fewer statements.
    const lookups::FuelPrices prices = ahead.prices();
    std::optional<runtime::Transaction> transaction(std::in_place, context);
    const CardView view(context, card);
    if (view.load_in_progress()) return set_outcome(answer, status::kLoadInProgress, requested);

    CardRulesInput input;
    if (auto rfc = view.pending(input)) answer.RFC = *rfc;
    const data::Dataset* row = view.card();
    if (!row) {
        answer.Status = status::kCardNotRegistered;
        answer.MsnError = ObtenMensaje(status::kCardNotRegistered);
        return;
    }
    fill_card(*row, input);
    input.DigitoCapturado = Autoriza.DigitoSeguridad;
    input.Magna = prices.Magna;
    input.Premium = prices.Premium;
    input.Diesel = prices.Diesel;
    input.PresetMN = Autoriza.PresetMN;
    input.PresetLT = Autoriza.PresetLT;
    input.SeleccionDeProducto = Autoriza.SeleccionDeProducto;
    input.NIPCapturado = Autoriza.NIP;
    input.Odometro = Autoriza.Odometro;
    input.TopeLT = kCapAutoriza.litres;
    input.TopeMN = kCapAutoriza.money;

    TProcesaTarjeta engine(std::move(input), context.clock());
    answer.Status = engine.Procesa();
    if (answer.Status != status::kAuthorized) return set_outcome(answer, answer.Status, requested);

    const AuthorizedLoad load = engine.authorized_load();
    const CardRulesResult& result = engine.result();
    Autoriza.ImporteCantidad = result.LitrosImporte;
    Autoriza.ClienteID = card.ClienteID;
    Autoriza.VehiculoID = card.VehiculoID;
    Autoriza.GasolineroID = card.GasolineroID;
    Autoriza.Fecha = to_ole_date(context.now());
    Autoriza.Importe = load.money;
    Autoriza.Cantidad = load.litres;
    Autoriza.Tipo = kTipoTarjeta;
    try {
        Autoriza.AutorizacionID = runtime::Folio(context.connection(), "AutorizacionID", "");
        // Sent: it goes with the COMMIT, in one round trip.
        authorization_insert(context, Autoriza).send();
        transaction->commit();
    } catch (const std::exception& e) {
        context.log_error("AutorizaTarjeta: storing the authorisation", e.what());
        transaction.reset();
        // Another writer stored the card's authorisation first: the same refusal as the check.
        if (BuscaAutorizacionTajeta(context, card.ClienteID, card.VehiculoID, own)) {
            answer = TTarjeta{};
            return set_outcome(answer, status::kLoadInProgress, requested);
        }
        throw;
    }

    const CardRulesInput& judged = engine.input();
    answer.Cantidad = result.Cantidad;
    answer.Clasificacion = std::to_string(judged.Clasificacion);
    answer.LitrosImporte = result.LitrosImporte;
    answer.GasolineroID = card.GasolineroID;
    answer.VehiculoID = card.VehiculoID;
    answer.ClienteID = card.ClienteID;
    answer.Identificacion = judged.Identificacion;
    answer.Nombre = judged.Nombre;
    answer.CentroCostos = judged.CentroCostos;
    answer.Saldo = judged.Saldo;
    answer.Mensaje = result.Mensaje;
    answer.RazonSocial = judged.NombreCliente;
    answer.Productos = judged.ProductoAutorizado;
    answer.Valido = true;
    set_outcome(answer, status::kAuthorized, Autoriza.AutorizacionID);  // the text of 0 and the new key
}

void log_line(CallContext& context, const std::string& line) { context.logs().write(kAuthorizationLog, line); }

// AutorizaTarjeta with the card already looked up (`known`) or not, and what the caller sent
// ahead for it (none: sent here).
TTarjeta authorize_request(CallContext& context, TAutoriza Autoriza, const std::optional<CardOwner>& known,
                           AuthorizationAhead* sent) {
    TTarjeta answer;
    answer.Status = kErrorStatus;
    answer.Valido = false;
    const std::string referencia = runtime::mask_reference(Autoriza.Referencia);
    log_line(context, runtime::format_text("%s -> Peticion Autorizacion - Estacion: %d | Referencia: %s | Bomba: %d",
                                           runtime::log_time_stamp(context.now()), Autoriza.EstacionID, referencia,
                                           Autoriza.PosicionCarga));
    try {
        // The prices and presets size the load that is stored: each must be a number a money
        // column holds.
        runtime::DoorCheck()
            .amount("Magna", Autoriza.Magna)
            .amount("Premium", Autoriza.Premium)
            .amount("Diesel", Autoriza.Diesel)
            .amount("PresetMN", Autoriza.PresetMN)
            .amount("PresetLT", Autoriza.PresetLT)
            .raise_if_refused();
        const auto card = known ? known : find_card_owner(context, Autoriza.Referencia);
        if (!card) {
            if (is_traxo_reference(context, Autoriza.Referencia)) answer = TRAXO_Autoriza(context, Autoriza);
            else answer.Status = kUnknownReference;
        } else if (context.settings().SuspendeCreditoFacturaVencida && has_overdue_invoice(context, card->ClienteID)) {
            // Refused before anything else, and without an answer line.
            answer.Status = kOverdueInvoice;
            answer.MsnError = kOverdueText;
            return answer;
        } else {
            std::optional<AuthorizationAhead> own_ahead;
            authorize_card(context, Autoriza, *card, sent ? *sent : own_ahead.emplace(context, Autoriza), answer);
        }
    } catch (const std::exception& e) {
        context.log_error("AutorizaTarjeta", e.what());
        // Nothing was stored: the answer is the error status, whatever had been filled in.
        answer = TTarjeta{};
        answer.Status = kErrorStatus;
    }
    if (answer.MsnError.empty()) answer.MsnError = ObtenMensaje(answer.Status);
    log_line(context, runtime::format_text("%s -> Respuesta Autorizacion - Referencia: %s | Codigo: %d | Respuesta: %s",
                                           runtime::log_time_stamp(context.now()), referencia, answer.Status,
                                           answer.MsnError));
    return answer;
}

}  // namespace

std::optional<CardOwner> find_card_owner(CallContext& context, const std::string& Referencia) {
    auto referencia = context.dataset(datasets::spBuscaReferencia);
    referencia.param("Referencia", Referencia).open();
    if (referencia.eof()) return std::nullopt;
    return CardOwner{referencia.as_integer("ClienteID"), referencia.as_integer("VehiculoID"),
                     referencia.as_integer("GasolineroID")};
}

AuthorizationAhead::AuthorizationAhead(CallContext& context, const TAutoriza& Autoriza)
    : requested_{Autoriza.Magna, Autoriza.Premium, Autoriza.Diesel} {
    if (requested_.Magna > 0 && requested_.Premium > 0 && requested_.Diesel > 0) return;
    catalogue_.emplace(context.dataset(datasets::spPreciosCombustibles));
    catalogue_->send();
}

lookups::FuelPrices AuthorizationAhead::prices() const {
    lookups::FuelPrices prices = requested_;
    if (!catalogue_) return prices;
    const lookups::FuelPrices catalogue = lookups::fuel_prices(*catalogue_);
    if (!(prices.Magna > 0)) prices.Magna = catalogue.Magna;
    if (!(prices.Premium > 0)) prices.Premium = catalogue.Premium;
    if (!(prices.Diesel > 0)) prices.Diesel = catalogue.Diesel;
    return prices;
}

TTarjeta AutorizaTarjeta(CallContext& context, TAutoriza Autoriza) {
    return authorize_request(context, std::move(Autoriza), std::nullopt, nullptr);
}

TTarjeta AutorizaTarjeta(CallContext& context, TAutoriza Autoriza, const CardOwner& card,
                         AuthorizationAhead& ahead) {
    return authorize_request(context, std::move(Autoriza), card, &ahead);
}

TDatosVerifoneZ DatosVerifone(CallContext& context, std::int32_t VehiculoID, const std::string& Referencia) {
    TDatosVerifoneZ answer;
    answer.StatusID = kErrorStatus;
    answer.Autorizada = false;
    const auto finish = [&answer] {
        answer.Mensaje = ObtenMensaje(answer.StatusID);
        return answer;
    };

    std::int32_t vehiculo = VehiculoID;
    if (!Referencia.empty()) {
        const auto card = find_card_owner(context, Referencia);
        vehiculo = card ? card->VehiculoID : 0;
    }
    auto datos = context.dataset(datasets::spDatosVerifone);
    datos.param("VehiculoID", vehiculo).open();
    answer.Referencia = datos.as_text("Referencia");
    if (datos.eof()) {
        answer.StatusID = kUnknownReference;
        return finish();
    }
    CardOwner card{datos.as_integer("ClienteID"), datos.as_integer("VehiculoID"), datos.as_integer("GasolineroID")};
    answer.ClienteID = card.ClienteID;
    answer.VehiculoID = card.VehiculoID;
    answer.Nombre = datos.as_text("Nombre");
    answer.RazonSocial = datos.as_text("RazonSocial");
    answer.Domicilio = datos.as_text("Domicilio");
    answer.Colonia = datos.as_text("Colonia");
    answer.Ciudad = datos.as_text("Ciudad");
    answer.RFC = datos.as_text("RFC");
    answer.Identificacion = datos.as_text("Identificacion");
    answer.Usuario = datos.as_text("Usuario");
    answer.AcumuladoMNMes = datos.as_double("ActualMNMes");
    answer.KMS = datos.as_integer("KMS");
    // The terminal takes the PIN as a number. The message leaves the PIN out.
    try {
        answer.NIP = datos.as_integer("NIP");
    } catch (const Error&) {
        throw Error("EConvertError", "The PIN of the vehicle is not a whole number");
    }

    // The customer as AutorizaTarjeta judges it, held while it is read; nothing is written.
    const runtime::Transaction transaction(context);
    const CardView view(context, card);
    if (view.load_in_progress()) {
        answer.StatusID = status::kLoadInProgress;
        return finish();
    }
    CardRulesInput input;
    if (auto rfc = view.pending(input)) answer.RFC = *rfc;
    const data::Dataset* row = view.card();
    if (!row) return finish();
    fill_card(*row, input);
    input.DigitoCapturado = 0;
    input.NIPCapturado = "0";
    input.Odometro = 0;
    input.SeleccionDeProducto = "123";
    const lookups::FuelPrices prices = lookups::PreciosCombustibles(context);
    input.Magna = prices.Magna;
    input.Premium = prices.Premium;
    input.Diesel = prices.Diesel;
    input.TopeLT = kCapVerifone.litres;
    input.TopeMN = kCapVerifone.money;

    TProcesaTarjeta engine(std::move(input), context.clock());
    answer.StatusID = engine.Procesa();
    if (answer.StatusID == status::kAuthorized) {
        const AuthorizedLoad load = engine.authorized_load();
        answer.Autorizada = true;
        answer.VolumenImporte = engine.result().LitrosImporte;
        answer.AutorizacionLT = load.litres;
        answer.AutorizacionMN = load.money;
    }
    return finish();
}

std::optional<double> customer_credit(CallContext& context, std::int32_t ClienteID) {
    auto saldo = context.dataset(datasets::CreditoDisponibleCliente);
    saldo.param("ClienteID", ClienteID).open();
    if (saldo.eof()) return std::nullopt;
    return saldo.as_double("Saldo");
}

Z_TRespuestaSaldo ConsultaSaldo(CallContext& context, std::int32_t ClienteID, std::int32_t VehiculoID) {
    CardRulesInput input;
    input.TopeLT = kCapConsulta.litres;
    input.TopeMN = kCapConsulta.money;
    input.Magna = lookups::DatosProducto(context, 1).Precio;
    input.Premium = lookups::DatosProducto(context, 2).Precio;
    input.Diesel = lookups::DatosProducto(context, 3).Precio;
    input.Saldo = customer_credit(context, ClienteID).value_or(0);
    if (const auto row = open_card(context, context.settings().GasolineroID, ClienteID, VehiculoID))
        fill_limits(*row, input);

    // No products, presets or pending loads: what the limits and the credit leave, in money.
    TProcesaTarjeta engine(std::move(input), context.clock());
    engine.CalculaDisponible();
    Z_TRespuestaSaldo answer;
    answer.SaldoCliente = engine.input().Saldo;
    answer.SaldoVehiculo = engine.authorized_load().money;
    answer.SaldoTipo = 0;
    return answer;
}

}  // namespace zelvantas::operations::authorization
