/*
 * Serves the stations of the network: lists and grants authorisations, records loads and deletes
 * authorisations. A load tied to an authorisation goes through record_authorized_load, where
 * deleting the authorisation row decides which of two calls may record it; REDGuardaConsumo2
 * records without an authorisation, and REDGuardaConsumo3 finds the vehicle by its card and clears
 * the authorisations it has. Several operations send their queries and draw the consumption's key
 * before reading the first result, to save round trips, so the order of those lines matters.
 * Refusals come back in the answer, while some failures are raised.
 */
#include "operations/network/network_operations.hpp"

#include <cmath>
#include <optional>
#include <stdexcept>

#include "operations/authorization/card_authorization.hpp"
#include "operations/authorization/pending_authorizations.hpp"
#include "operations/consumption/consumption_recording.hpp"
#include "operations/consumption/running_totals.hpp"
#include "operations/lookups/lookups.hpp"
#include "operations/consumption/consumption_row.hpp"
#include "operations/network/network_consumption.hpp"
#include "runtime/key_generator.hpp"
#include "runtime/log_formats.hpp"
#include "runtime/numeric_helpers.hpp"

namespace zelvantas::operations::network {

namespace commands = data::commands;
namespace datasets = data::datasets;
using namespace LibraryZelvantas;

namespace {

constexpr const char* kEstacionDesconocida = "ESTACION DESCONOCIDA";
constexpr const char* kTarjetaNoExiste = "TARJETA NO EXISTE";
// REDAutorizaConsumo sends this fixed selection and does not look at the ProductoID of the
// station's request.
constexpr const char* kTodosLosProductos = "123";
constexpr int kQuantityDecimals = 3;
constexpr std::int32_t kReferenciaDesconocida = 1;
// The arguments must follow this order and these types: time stamp, station, ticket (printed as
// TramaID), masked reference, whole seconds.
constexpr const char* kLineaConsumoAutomatico =
    "%s -> Consumo Automatico - EstacionID: %d | TramaID: %d | Referencia: %s | Tiempo Estimado: %d ";

// The consumption of an authorised load, its running totals and the deletion of the authorisation,
// in one transaction; answers the consumption's key. Empty, with nothing written, when the
// authorisation is gone (another call recorded the load) or the consumption could not be stored.
// Every recording takes its rows in one order (the customer, authorisations, key counters, the
// consumption, the vehicle's running totals), so that two recordings of one vehicle cannot
// deadlock; a race lost all the same runs the transaction again. The consumption's key is the
// one the caller drew ahead.
std::optional<std::int32_t> record_authorized_load(CallContext& context, TConsumo& consumo,
                                                   std::int32_t AutorizacionID, runtime::KeyAhead& ConsumoID) {
    // The whole body may run more than once, so it must hold nothing that cannot be repeated;
    // mail, log lines and the caller's answer belong after it.
    return context.retrying([&]() -> std::optional<std::int32_t> {
        runtime::Transaction transaction(context);
        authorization::hold_customer(context, consumo.ClienteID);
        // So that a second recording of the load waits here for the first one's end.
        if (context.command(commands::AutorizacionEliminar).param("AutorizacionID", AutorizacionID).execute() != 1)
            return std::nullopt;
        // Returning without a commit also takes back the deletion above, so the authorisation is
        // still there for another attempt.
        const std::optional<std::int32_t> stored = consumption::record_sale(context, consumo, &ConsumoID);
        if (!stored) return std::nullopt;
        // A failure of the totals is logged by the update and does not undo the sale.
        consumption::ActualizaHistorial(context, consumo);
        transaction.commit();
        return stored;
    });
}

// Whole seconds between two times, rounded down. OLE dates count days in a double: near day 45000
// neighbouring values lie about 7e-12 days, or 6e-7 seconds, apart, so a true 3 seconds may come
// out as 2.9999995. The added 1e-6 lifts that back over 3 before the floor, which would otherwise
// answer 2.
std::int32_t elapsed_seconds(const CivilTime& from, const CivilTime& to) {
    constexpr double kSecondsPerDay = 86400.0;
    const double seconds = (to_ole_date(to) - to_ole_date(from)) * kSecondsPerDay;
    return static_cast<std::int32_t>(std::floor(seconds + 1e-6));
}

}  // namespace

AAutorizacion REDAutorizaciones(CallContext& context, std::int32_t EstacionID, std::int32_t BombaID) {
    auto rows = context.dataset(datasets::spREDAutorizaciones);
    rows.param("EstacionID", EstacionID).param("BombaID", BombaID).open();
    AAutorizacion list;
    for (; !rows.eof(); rows.next()) {
        TAutorizacion item;
        item.AutorizacionID = rows.as_integer("AutorizacionID");
        item.Referencia = rows.as_text("Referencia");
        item.Importe = rows.as_double("Importe");
        item.Fecha = rows.as_date_time("Fecha");
        // The row's Nombre travels in ImporteCantidad, and the authorised products travel in
        // GasolineroID below; whoever reads the list must take them from there.
        item.ImporteCantidad = rows.as_text("Nombre");
        // "123" becomes the number 123; a text that is no whole number becomes 0.
        item.GasolineroID = products_as_number(rows.as_text("ProductoAutorizado"));
        list.push_back(std::move(item));
    }
    return list;
}

// Copies the station's request into the form the authorisation module takes, with KM as Odometro
// and Bomba as PosicionCarga, and translates the module's card back into an answer. Each refusal
// sets Mensaje and returns before any other field is filled.
Z_TRespuestaAutorizaConsumo REDAutorizaConsumo(CallContext& context, const Z_TAutorizaConsumo& Autoriza) {
    Z_TRespuestaAutorizaConsumo answer;
    TAutoriza request;
    request.Referencia = Autoriza.Referencia;
    request.NIP = Autoriza.NIP;
    request.EstacionID = Autoriza.EstacionID;
    request.Odometro = Autoriza.KM;
    request.PosicionCarga = Autoriza.Bomba;
    request.SeleccionDeProducto = kTodosLosProductos;
    // The station, and what the authorisation reads before it holds the customer, go to the
    // database with the reference's look-up, in one round trip.
    auto estacion = context.dataset(datasets::spIVAEstacion);
    estacion.param("EstacionID", Autoriza.EstacionID).send();
    // Must be built after request is filled and before find_card_owner, whose look-up waits for
    // the database: built later, its reads would cost a round trip of their own.
    authorization::AuthorizationAhead ahead(context, request);
    const auto card = authorization::find_card_owner(context, Autoriza.Referencia);
    if (estacion.eof()) {
        answer.Mensaje = kEstacionDesconocida;
        return answer;
    }
    if (!card) {
        answer.Mensaje = kTarjetaNoExiste;
        return answer;
    }
    // Reached only with a known station and a found card, so *card holds a value here. The station
    // was tested first: when both are unknown, the answer names the station.
    const TTarjeta tarjeta = authorization::AutorizaTarjeta(context, request, *card, ahead);
    if (!tarjeta.Valido) {
        answer.Mensaje = tarjeta.MsnError;
        return answer;
    }
    answer.Accepted = true;
    // The card's Cantidad becomes the answer's Importe, with LitrosImporte beside it.
    answer.Importe = tarjeta.Cantidad;
    answer.LitrosImporte = tarjeta.LitrosImporte;
    answer.Saldo = tarjeta.Saldo;
    answer.Productos = tarjeta.Productos;
    answer.Identificacion = tarjeta.Identificacion;
    answer.RazonSocial = tarjeta.RazonSocial;
    // Auth carries the card's Status here, whereas REDGuardaConsumo puts the stored consumption's
    // key in the same field.
    answer.Auth = tarjeta.Status;
    return answer;
}

// Records a load for which the station sends only the amount: the price comes from the product and
// the volume from dividing the two. An empty ticket means nothing was recorded, be it for a bad
// amount, an authorisation that is gone or a sale that could not be stored; a product without a
// price raises instead.
TDatosTicketConsumo REDConsumo(CallContext& context, std::int32_t EstacionID, const std::string& Serie,
                               std::int32_t TicketID, std::int32_t AutorizacionID, double Importe,
                               std::int32_t ProductoID) {
    if (!runtime::is_amount(Importe)) return TDatosTicketConsumo{};  // nothing recorded
    auto autorizacion = context.dataset(datasets::spAutorizacion);
    autorizacion.param("AutorizacionID", AutorizacionID).send();
    // Drawn before the authorisation's result is read, so both requests travel together.
    runtime::KeyAhead ConsumoID(context.connection(), "ConsumoID");
    if (autorizacion.eof()) return TDatosTicketConsumo{};

    const double precio = lookups::PrecioProducto(context, ProductoID);
    // Written as a negation so that a NaN price fails as well as zero or a negative one; the
    // division below relies on it.
    if (!(precio > 0))
        throw std::runtime_error("El producto " + std::to_string(ProductoID) + " no tiene precio");

    // One reading of the clock serves both the stored load and the printed ticket, so the two
    // cannot differ.
    const CivilTime now = context.now();
    TConsumo consumo = station_load(context, EstacionID, ProductoID, Importe);
    consumo.SecuenciaVenta = TicketID;
    consumo.Serie = Serie;
    consumption::set_load_time(consumo, now);
    consumo.Kilometraje = autorizacion.as_integer("Odometro");
    consumo.Referencia = autorizacion.as_text("Referencia");
    // The authorisation row supplies the card, pump, odometer, customer and vehicle; the station's
    // call does not repeat them.
    consumo.Tarjeta = consumo.Referencia;
    consumo.PosicionCarga = autorizacion.as_integer("PosicionCarga");
    consumo.Precio = precio;
    // An amount of 500 at a price of 24 gives 20.8333..., kept as 20.833.
    consumo.Cantidad = runtime::Redondea(kQuantityDecimals, Importe / precio);
    consumo.ClienteID = autorizacion.as_integer("ClienteID");
    consumo.VehiculoID = autorizacion.as_integer("VehiculoID");

    // Taken from the authorisation's row before record_authorized_load deletes it.
    const std::string cliente = autorizacion.as_text("Nombre");
    const std::string identificacion =
        autorizacion.as_text("Identificacion") + " " + autorizacion.as_text("VehiculoNombre");
    if (!record_authorized_load(context, consumo, AutorizacionID, ConsumoID)) return TDatosTicketConsumo{};

    TDatosTicketConsumo ticket;
    ticket.Secuencia = TicketID;
    ticket.BombaID = consumo.PosicionCarga;
    ticket.Fecha = to_ole_date(now);
    ticket.NombreProducto = lookups::NombreProducto(context, ProductoID);
    ticket.Cliente = cliente;
    ticket.Identificacion = identificacion;
    ticket.Referencia = consumo.Referencia;
    ticket.Odometro = consumo.Kilometraje;
    ticket.Volumen = consumo.Cantidad;
    ticket.Precio = consumo.Precio;
    ticket.Importe = consumo.Importe;
    // The percentage, not the tax amount, which is in ImpuestoImporte and is not put on the
    // ticket.
    ticket.IVA = consumo.ImpuestoPorcentaje;
    return ticket;
}

Z_TRespuestaAutorizaConsumo REDEliminaAutorizacion(CallContext& context, std::int32_t AutorizacionID) {
    Z_TRespuestaAutorizaConsumo answer;
    // The outcome of the step is the whole answer: Mensaje is not set, so the station learns
    // whether the deletion went through but not why it did not.
    answer.Accepted = context.try_step("REDEliminaAutorizacion",
                                       [&] { authorization::EliminaAutorizacion(context, AutorizacionID); });
    return answer;
}

// Records a load whose price, volume, ticket and date the station supplies; the authorisation adds
// only the customer and the vehicle. Unlike REDConsumo it looks up no price and answers with the
// key of the stored row.
Z_TRespuestaAutorizaConsumo REDGuardaConsumo(CallContext& context, const Z_TAutorizaConsumo& Consumo) {
    Z_TRespuestaAutorizaConsumo answer;
    if (const auto door = check_request(Consumo); !door) {
        answer.Mensaje = door.refusal();
        return answer;
    }
    // The authorisation and the consumption's key go to the database with the load's taxes, in one
    // round trip.
    auto autorizacion = context.dataset(datasets::spAutorizacion);
    autorizacion.param("AutorizacionID", Consumo.AutorizacionID).send();
    runtime::KeyAhead ConsumoID(context.connection(), "ConsumoID");
    // Stands before the test of the authorisation so that the tax look-up shares the round trip;
    // without an authorisation the record is simply dropped.
    TConsumo consumo = requested_load(context, Consumo);
    if (autorizacion.eof()) {
        answer.Mensaje = kErrorIndeterminado;
        return answer;
    }
    consumo.ClienteID = autorizacion.as_integer("ClienteID");
    consumo.VehiculoID = autorizacion.as_integer("VehiculoID");

    // The key of the row just stored: a station may send one ticket twice, so the ticket does not
    // name the row.
    const std::optional<std::int32_t> stored = record_authorized_load(context, consumo, Consumo.AutorizacionID, ConsumoID);
    // Covers both a load that another call recorded in the meantime and a sale that could not be
    // stored; the station gets the same text for either.
    if (!stored) {
        answer.Mensaje = kErrorIndeterminado;
        return answer;
    }
    answer.Accepted = true;
    answer.Auth = *stored;
    return answer;
}

// Records a load that has no authorisation, on the customer configured as ClienteRed. It deletes
// no authorisation and answers without the consumption's key.
Z_TRespuestaAutorizaConsumo REDGuardaConsumo2(CallContext& context, const Z_TAutorizaConsumo& Consumo) {
    Z_TRespuestaAutorizaConsumo answer;
    if (const auto door = check_request(Consumo); !door) {
        answer.Mensaje = door.refusal();
        return answer;
    }
    TConsumo consumo = requested_load(context, Consumo);
    consumo.ClienteID = context.settings().ClienteRed;
    auto vehiculo = context.dataset(datasets::BuscaVehiculo);
    vehiculo.param("ClienteID", consumo.ClienteID).open();
    // Takes the first vehicle the query gives for that customer; with none, VehiculoID keeps the
    // value it had and the load is still handed on for storing.
    if (!vehiculo.eof()) consumo.VehiculoID = vehiculo.as_integer("VehiculoID");

    answer.Accepted = consumption::GuardarConsumo(context, consumo);
    if (!answer.Accepted) answer.Mensaje = kErrorIndeterminado;
    return answer;
}

// Takes the consumption by value because owner, customer, vehicle and Auditado are overwritten
// here with what the vehicle's row says. An unknown reference answers code 1 and records nothing,
// yet still reaches the timing line at the end.
Z_TRespuestaGuardaConsumo REDGuardaConsumo3(CallContext& context, TConsumo Consumo) {
    const CivilTime start = context.now();
    Z_TRespuestaGuardaConsumo answer;
    answer.Auth->Codigo = 0;
    auto datos = context.dataset(datasets::spBuscaDatosVehiculoXReferencia);
    datos.param("Referencia", Consumo.Tarjeta).param("ReferenciaCorta", std::string()).open();
    // Whatever the caller sent is discarded; only the purchase form below can set it to 1.
    Consumo.Auditado = 0;

    if (datos.eof()) {
        answer.Auth->Codigo = kReferenciaDesconocida;
    } else {
        answer.ClienteNombre = datos.as_text("ClienteNombre");
        answer.ClienteRazonSocial = datos.as_text("ClienteRazonSocial");
        answer.ClienteRFC = datos.as_text("ClienteRFC");
        answer.VehiculoNombre = datos.as_text("VehiculoNombre");
        answer.VehiculoIdentificacion = datos.as_text("VehiculoIdentificacion");
        answer.VehiculoDepartamento = datos.as_text("VehiculoDepartamento");
        answer.ClienteID = datos.as_integer("ClienteID");
        answer.VehiculoID = datos.as_integer("VehiculoID");
        Consumo.GasolineroID = datos.as_integer("GasolineroID");
        Consumo.ClienteID = answer.ClienteID;
        Consumo.VehiculoID = answer.VehiculoID;
        const std::int32_t FormaCompraID = datos.as_integer("FormaCompraID");
        // The XML field carries the purchase form as number and text, each closed by a bar: number
        // 2 gives "2|", then the text and a last "|".
        answer.XML = runtime::format_text("%d|%s|", FormaCompraID, datos.as_text("FormaCompra"));
        if (FormaCompraID == 2 || FormaCompraID == 5) Consumo.Auditado = 1;

        // The load, its running totals and the deletion of the vehicle's authorisations in one
        // transaction, its rows taken in the order of every recording (record_authorized_load): a
        // failure of any of them leaves nothing recorded and raises.
        const Z_TGuardaConsumo stored = context.retrying([&] {
            runtime::Transaction transaction(context);
            // Held before the authorisations are touched, as in record_authorized_load; reversing
            // the two could let recordings of one vehicle deadlock.
            authorization::hold_customer(context, Consumo.ClienteID);
            // Uses the configured GasolineroID, not the one from the vehicle's row that was put
            // into Consumo above.
            authorization::delete_vehicle_authorizations(context, Consumo.ClienteID, Consumo.VehiculoID,
                                                         context.settings().GasolineroID);
            Z_TGuardaConsumo recorded = consumption::GuardarConsumo2(context, Consumo);
            // A refused load leaves without a commit, so the authorisations deleted above remain;
            // the refusal itself still goes back through recorded.
            if (recorded.Auth->Accepted) {
                consumption::ActualizaHistorial(context, Consumo);
                transaction.commit();
            }
            return recorded;
        });
        // Replaces the code 0 set at the start, so from here the answer's acceptance and code are
        // those of the storing step.
        answer.Auth = stored.Auth;
        if (stored.Auth->Accepted) {
            answer.AuthCode = stored.ConsumoID;
            answer.Rendimiento = stored.Rendimiento;
            answer.Referencia = stored.Referencia;
            // Asked after the transaction has ended and outside the retried body, so that a
            // repeated attempt does not repeat it.
            const Z_TRespuestaSaldo saldo =
                authorization::ConsultaSaldo(context, Consumo.ClienteID, Consumo.VehiculoID);
            answer.SaldoVehiculo = saldo.SaldoVehiculo;
            answer.SaldoCliente = saldo.SaldoCliente;
            answer.SaldoTipo = saldo.SaldoTipo;
            // Sent only once the load is committed: inside the transaction, a retry could mail the
            // same load twice or announce one that was then undone.
            if (context.settings().EnviaMailConsumo)
                consumption::EnvCorreoConsumo(context, 1, Consumo.ClienteID, Consumo.VehiculoID, stored.ConsumoID);
        }
    }

    // Written for accepted, refused and unknown references alike, but not when something above
    // raises. The time runs from the first line of the operation and so includes the balance query
    // and any mail.
    context.logs().write(consumption::kTimingLog,
                         runtime::format_text(kLineaConsumoAutomatico, runtime::log_time_stamp(context.now()),
                                              Consumo.EstacionID, Consumo.SecuenciaVenta,
                                              runtime::mask_reference(Consumo.Tarjeta),
                                              elapsed_seconds(start, context.now())));
    return answer;
}

}  // namespace zelvantas::operations::network
