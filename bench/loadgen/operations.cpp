#include "operations.hpp"

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "platform/data/row_stream.hpp"
#include "platform/data/schema.hpp"
#include "platform/system/ole_date.hpp"
#include "platform/system/text.hpp"
#include "runtime/key_generator.hpp"
#include "schema_names.hpp"
#include "web_and_mobile_load.hpp"
#include "support/fleet_fixture.hpp"

namespace zelvantas::loadgen {

void not_accepted(std::string_view operation, const std::string& mensaje) {
    const std::string text = std::string(operation) + " answered " + mensaje;
    if (mensaje.find("SERVICIO NODO OCUPADO") != std::string::npos) throw BusyRefusal(text);
    throw std::runtime_error(text);
}

namespace {

// All clients draw from one counter, as every station draws its consumption keys.
constexpr const char* kCounter = "LoadGenerator";

void expect_positive(std::int32_t number) {
    if (number <= 0) throw std::runtime_error("Folio gave " + std::to_string(number));
}

}  // namespace

// The card authorisation runs over generated cards: customer and vehicle k (from kPrimeraTarjeta
// up) with the card "0001" "9000" and k in 8 digits, active, open all day, without limits, with a
// large credit. A call picks a card at random; a card missing from the database is made by the
// first call that picks it (through the server's generic SQL operation, or straight on the
// connection for the baseline), so a fresh database needs no preparation.
int pick_card() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    const auto thread = std::hash<std::thread::id>{}(std::this_thread::get_id());
    const auto mixed = (static_cast<std::uint64_t>(now) ^ (thread * 0x9E3779B97F4A7C15ull)) * 0xBF58476D1CE4E5B9ull;
    return kPrimeraTarjeta + static_cast<int>((mixed >> 33) % kTarjetas);
}

std::string card_reference(int card) { return fmt::format("00019000{:08}", card); }

namespace {

// The statements that make card `card` and the fuels when they are missing.
std::vector<std::string> card_statements(int card) {
    const std::string open_all_day(24, '1');
    std::vector<std::string> statements = {
        "INSERT INTO FormaCompra (FormaCompraID, Nombre) SELECT 1, 'CREDITO' "
        "WHERE NOT EXISTS (SELECT 1 FROM FormaCompra WHERE FormaCompraID = 1)",
    };
    const std::pair<int, const char*> fuels[] = {{1, "MAGNA', 21.50"}, {2, "PREMIUM', 23.10"}, {3, "DIESEL', 22.80"}};
    for (const auto& [id, values] : fuels)
        statements.push_back(fmt::format("INSERT INTO Producto (ProductoID, Descripcion, Precio) SELECT {0}, '{1} "
                                         "WHERE NOT EXISTS (SELECT 1 FROM Producto WHERE ProductoID = {0})",
                                         id, values));
    statements.push_back(fmt::format(
        "INSERT INTO Cliente (ClienteID, GasolineroID, Nombre, Estatus, LimiteCredito, FormaCompraID) "
        "SELECT {0}, {1}, 'CARGA {0}', 'A', 1000000000, 1 "
        "WHERE NOT EXISTS (SELECT 1 FROM Cliente WHERE ClienteID = {0})",
        card, kGasolinero));
    statements.push_back(fmt::format(
        "INSERT INTO Vehiculo (VehiculoID, ClienteID, GasolineroID, Nombre, NIP, Estatus, CargasMaximas, FechaExpira, "
        "ProductoAutorizado, Lunes, Martes, Miercoles, Jueves, Viernes, Sabado, Domingo) "
        "SELECT {0}, {0}, {1}, 'UNIDAD {0}', '1234', 'A', 1000000, '2099-12-31 00:00:00.000', '123', "
        "'{2}', '{2}', '{2}', '{2}', '{2}', '{2}', '{2}' "
        "WHERE NOT EXISTS (SELECT 1 FROM Vehiculo WHERE VehiculoID = {0})",
        card, kGasolinero, open_all_day));
    statements.push_back(fmt::format("INSERT INTO Referencia (VehiculoID, TipoReferenciaID, Referencia) "
                                     "SELECT {0}, 1, '{1}' "
                                     "WHERE NOT EXISTS (SELECT 1 FROM Referencia WHERE VehiculoID = {0})",
                                     card, card_reference(card)));
    return statements;
}

// What the server answers a SQL text that finds every place for reports and SQL texts taken.
constexpr std::string_view kSqlTextsBusy = "Too many reports and SQL statements at once, try again later";

// Runs a statement that adds only what is missing (cards, credits): one that lost a race to
// another client adding the same row (a key taken meanwhile) finds the row there when it runs
// again. A refusal as busy is counted as such (BusyRefusal); any other failure fails the call.
template <typename Run>
void add_missing(const std::string& statement, Run run) {
    for (int attempt = 1;; ++attempt) {
        try {
            run(statement);
            return;
        } catch (const std::exception& e) {
            if (std::string_view(e.what()).find(kSqlTextsBusy) != std::string_view::npos)
                throw BusyRefusal(std::string("SQLExecuteCommand answered ") + e.what());
            if (attempt == 2) throw;
        }
    }
}

void add_missing(LibraryZelvantas::TServiceZelvantas_Proxy& proxy, const std::string& statement) {
    add_missing(statement, [&](const std::string& sql) { proxy.SQLExecuteCommand(sql); });
}

// Makes card `card` through the server's SQL operation.
void make_card(LibraryZelvantas::TServiceZelvantas_Proxy& proxy, int card) {
    for (const std::string& statement : card_statements(card)) add_missing(proxy, statement);
}

LibraryZelvantas::TAutoriza card_request(int card) {
    LibraryZelvantas::TAutoriza request;
    request.EstacionID = kEstacion;
    request.PosicionCarga = 1;
    request.Referencia = card_reference(card);
    request.NIP = "1234";
    request.PresetMN = 500;
    return request;
}

constexpr int kUnknownReference = 103;

// Authorises a load on a card and gives the authorisation up, as a station whose customer
// changed their mind. A refusal because another client holds the same card is no failure.
void authorize_and_release(LibraryZelvantas::TServiceZelvantas_Proxy& proxy) {
    const int card = pick_card();
    auto answer = proxy.AutorizaTarjeta(card_request(card));
    if (!answer->Valido && answer->Status == kUnknownReference) {
        make_card(proxy, card);
        answer = proxy.AutorizaTarjeta(card_request(card));
    }
    if (answer->Valido) {
        proxy.EliminaAutorizacion(answer->Status);
        return;
    }
    if (answer->MsnError.find("EN PROCESO DE CARGA") == std::string::npos)
        throw std::runtime_error("AutorizaTarjeta answered " + std::to_string(answer->Status) + " " + answer->MsnError);
}

void run_text(data::Connection& connection, const std::string& sql) {
    connection.command(data::SchemaItem::from_text(data::ItemKind::Command, "loadgen", sql)).execute();
}

// Makes card `card` straight on the connection.
void make_card_on(data::Connection& connection, int card) {
    for (const std::string& statement : card_statements(card))
        add_missing(statement, [&](const std::string& sql) { run_text(connection, sql); });
}

// An authorisation at pump 1 of the station, by amount, as the pump's calls store it.
struct AuthorizationRow {
    std::int32_t id;
    double importe;
    double cantidad;
    const std::string& referencia;
    std::int32_t vehiculo;
    std::int32_t cliente;
    int tipo;  // 1 a card, 2 a coupon
};

data::Command authorization_row(data::Connection& c, const AuthorizationRow& row) {
    return c.command(data::commands::spInsertarAutorizacion)
        .param("AutorizacionID", row.id).param("Fecha", data::DateTime{to_ole_date(SystemClock().now())})
        .param("Importe", row.importe).param("Cantidad", row.cantidad).param("ImporteCantidad", "I")
        .param("PosicionCarga", 1).param("Referencia", row.referencia).param("EstacionID", kEstacion)
        .param("VehiculoID", row.vehiculo).param("ClienteID", row.cliente).param("GasolineroID", kGasolinero)
        .param("Tipo", row.tipo).param("Odometro", 0);
}

// The statements of the card authorisation, straight on the connection, in the round trips the
// server sends them in: the new authorisation's key, or 0 when another client holds the card.
std::int32_t authorize_on(data::Connection& connection, int card) {
    namespace datasets = data::datasets;
    const std::string referencia = card_reference(card);
    // The catalogue's prices, before the customer's transaction and with the card's look-up.
    connection.dataset(datasets::spPreciosCombustibles).send();
    auto tarjeta = connection.dataset(datasets::spBuscaReferencia);
    tarjeta.param("Referencia", referencia).open();
    if (tarjeta.eof()) {
        make_card_on(connection, card);
        tarjeta.open();
    }
    data::Transaction transaction(connection);
    // The customer's hold and the reads of the judgement, together.
    connection.dataset(datasets::spBloqueaCliente).param("ClienteID", card).send();
    auto pendiente = connection.dataset(datasets::spBuscaAutorizacionTarjeta);
    pendiente.param("ClienteID", card).param("GasolineroID", kGasolinero).param("VehiculoID", card).send();
    connection.dataset(datasets::ValidarTarAutorizaciones)
        .param("Identificador", kGasolinero).param("TarjetaID", card).param("ClienteID", card).send();
    connection.dataset(datasets::CreditoDisponibleCliente).param("ClienteID", card).send();
    connection.dataset(datasets::ValidarCliAutorizaciones)
        .param("Identificador", kGasolinero).param("GasolineroAutorizacion", kGasolinero).param("ClienteID", card)
        .send();
    connection.dataset(datasets::SaldoTarjeta)
        .param("Identificador", kGasolinero).param("ClienteID", card).param("TarjetaID", card).send();
    if (!pendiente.eof()) return 0;  // another client holds the card
    const std::int32_t id = runtime::Folio(connection, "AutorizacionID", "");
    // The insert with the COMMIT.
    authorization_row(connection, {id, 500.0, 21.6450, referencia, card, card, 1}).send();
    transaction.commit();
    return id;
}

}  // namespace

void make_cards(data::Connection& connection) {
    data::Transaction transaction(connection);
    for (int card = kPrimeraTarjeta; card < kPrimeraTarjeta + kTarjetas; ++card)
        for (const std::string& statement : card_statements(card)) run_text(connection, statement);
    transaction.commit();
}

namespace {

// The card authorisation and the release, straight on the connection.
void authorize_and_release_on(data::Connection& connection) {
    const std::int32_t key = authorize_on(connection, pick_card());
    if (key != 0) connection.command(data::commands::AutorizacionEliminar).param("AutorizacionID", key).execute();
}

// A card load of the fixture's plain vehicle at station 1, its ticket drawn by the server.
constexpr std::int32_t kVehiculo = 1001, kCliente = 100;
constexpr double kFechaCarga = 46188.4375;  // 2026-06-15 10:30

LibraryZelvantas::TConsumo card_load() {
    LibraryZelvantas::TConsumo consumo;
    consumo.SecuenciaVenta = -1;
    consumo.Serie = "EXT";
    consumo.EstacionID = kEstacion;
    consumo.FechaCarga = consumo.FechaMovimiento = kFechaCarga;
    consumo.Tarjeta = "0001900000001001";
    consumo.Cantidad = 20.5;
    consumo.Precio = 21.5;
    consumo.Importe = 440.75;
    consumo.ProductoID = kProducto;
    consumo.GasolineroID = kGasolinero;
    consumo.ClienteID = kCliente;
    consumo.VehiculoID = kVehiculo;
    consumo.Kilometraje = 10500;
    return consumo;
}

// The baselines: the key draws and the statements, straight to the database.
// The ticket is drawn when none is given (0), and the key when none was drawn ahead.
void insert_consumo(data::Connection& c, std::int32_t cliente, std::int32_t vehiculo, const std::string& serie,
                    const std::string& tarjeta, std::int32_t ticket = 0, runtime::KeyAhead* ahead = nullptr) {
    if (ticket == 0) ticket = runtime::Folio(c, "FolioOtrosID", "");
    const std::int32_t key = ahead ? ahead->get() : runtime::Folio(c, "ConsumoID", "");
    c.command(data::commands::spInsertaConsumo)
        .param("SecuenciaVenta", ticket)
        .param("Serie", serie)
        .param("EstacionID", kEstacion)
        .param("Tarjeta", tarjeta)
        .param("Cantidad", 20.5)
        .param("Importe", 440.75)
        .param("ClienteID", cliente)
        .param("VehiculoID", vehiculo)
        .param("ConsumoID", key)
        .execute();
}

void update_totals(data::Connection& c, std::int32_t cliente, std::int32_t vehiculo) {
    c.command(data::commands::spActualizaHistorial)
        .param("Cantidad", 20.5)
        .param("Importe", 440.75)
        .param("ClienteID", cliente)
        .param("VehiculoID", vehiculo)
        .param("GasolineroID", kGasolinero)
        .param("EnMes", 1)
        .param("EnSemana", 1)
        .param("EnDia", 1)
        .execute();
}

// A sale of one bottle of oil on a generated card (made by the first call that picks it).
constexpr int kReferenciaNoEncontrada = 1;

LibraryZelvantas::Z_Gas_TParametroVenta oil_sale(int card) {
    LibraryZelvantas::Z_Gas_TParametroVenta venta;
    venta.BombaID = 1;
    venta.EstacionID = kEstacion;
    venta.TurnoID = 1;
    venta.Fecha = kFechaCarga;
    venta.Referencia = card_reference(card);
    venta.NIP = "1234";
    venta.Importe = 150;
    return venta;
}

void sell_other_products(LibraryZelvantas::TServiceZelvantas_Proxy& proxy) {
    const int card = pick_card();
    LibraryZelvantas::Z_Gas_aProductos productos;
    LibraryZelvantas::Z_Gas_TProducto aceite;
    aceite.ProductoID = 7;
    aceite.Cantidad = 1;
    aceite.Precio = aceite.Importe = 150;
    productos.push_back(aceite);
    auto answer = proxy.GuardaOtrosProductos(oil_sale(card), productos);
    if (!answer->Auth->Accepted && answer->Auth->Codigo == kReferenciaNoEncontrada) {
        make_card(proxy, card);
        answer = proxy.GuardaOtrosProductos(oil_sale(card), productos);
    }
    if (!answer->Auth->Accepted) throw std::runtime_error("GuardaOtrosProductos answered " + answer->Auth->Mensaje);
}

// The statements of that sale, straight on the connection.
void sell_other_products_on(data::Connection& connection) {
    namespace datasets = data::datasets;
    const int card = pick_card();
    const std::string referencia = card_reference(card);
    auto tarjeta = connection.dataset(datasets::spBuscaDatosVehiculoXReferencia);
    tarjeta.param("Referencia", referencia).open();
    if (tarjeta.eof()) make_card_on(connection, card);
    data::Transaction transaction(connection);
    connection.dataset(datasets::spBloqueaCliente).param("ClienteID", card).open();
    insert_consumo(connection, card, card, "P", referencia);
    update_totals(connection, card, card);
    transaction.commit();
}

// A network controller authorises a load on a generated card (REDAutorizaConsumo) and records it
// when the pump stops (REDGuardaConsumo): two calls. A card held by another client is no failure.
LibraryZelvantas::Z_TAutorizaConsumo network_request(int card) {
    LibraryZelvantas::Z_TAutorizaConsumo request;
    request.EstacionID = kEstacion;
    request.Referencia = card_reference(card);
    request.NIP = "1234";
    request.ProductoID = kProducto;
    request.Fecha = kFechaCarga;
    request.Volumen = 20.5;
    request.Precio = 21.5;
    request.Importe = 440.75;
    request.Bomba = 1;
    return request;
}

void authorize_and_record(LibraryZelvantas::TServiceZelvantas_Proxy& proxy) {
    const int card = pick_card();
    auto request = network_request(card);
    auto answer = proxy.REDAutorizaConsumo(request);
    if (!answer->Accepted && answer->Mensaje == "TARJETA NO EXISTE") {
        make_card(proxy, card);
        answer = proxy.REDAutorizaConsumo(request);
    }
    if (!answer->Accepted) {
        if (answer->Mensaje.find("EN PROCESO DE CARGA") != std::string::npos) return;
        throw std::runtime_error("REDAutorizaConsumo answered " + answer->Mensaje);
    }
    request.AutorizacionID = answer->Auth;
    request.Ticket = answer->Auth;
    const auto recorded = proxy.REDGuardaConsumo(request);
    if (!recorded->Accepted) throw std::runtime_error("REDGuardaConsumo answered " + recorded->Mensaje);
}

// The same statements straight on the connection: the station and the authorisation, then the
// recording: the authorisation, the key and the product's and station's taxes, and the
// transaction (the customer's hold, the authorisation's deletion, the vehicle's last odometer, the
// consumption, the running totals), each round trip as the server's. The server's savepoints
// around the consumption and the totals are not statements of the work and are left out.
void authorize_and_record_on(data::Connection& connection) {
    namespace datasets = data::datasets;
    const int card = pick_card();
    connection.dataset(datasets::spIVAEstacion).param("EstacionID", kEstacion).send();
    const std::int32_t key = authorize_on(connection, card);
    if (key == 0) return;
    connection.dataset(datasets::spAutorizacion).param("AutorizacionID", key).send();
    runtime::KeyAhead consumo(connection, "ConsumoID");
    connection.dataset(datasets::spImpuestosCarga).param("ProductoID", kProducto).param("EstacionID", kEstacion).open();
    data::Transaction transaction(connection);
    connection.dataset(datasets::spBloqueaCliente).param("ClienteID", card).send();
    connection.command(data::commands::AutorizacionEliminar).param("AutorizacionID", key).execute();
    connection.dataset(datasets::spDatosVerifica1).param("VehiculoID", card).open();
    insert_consumo(connection, card, card, "EXT", card_reference(card), key, &consumo);
    update_totals(connection, card, card);
    transaction.commit();
}

// Receivables of an administrative client: a movement of customer 100 (its key drawn first), a
// balance line that owes nothing (customer 101, so that the open documents stay as they are),
// the open documents of customer 100 and a small report of the fixture's customers.
LibraryZelvantas::TMovimiento movement(std::int32_t key) {
    LibraryZelvantas::TMovimiento movimiento;
    movimiento.MovimientoID = key;
    movimiento.FechaMovimiento = movimiento.FechaVencimiento = movimiento.FechaRegistro = kFechaCarga;
    movimiento.Referencia = "CARGA";
    movimiento.Ejercicio = 2026;
    movimiento.Periodo = 6;
    movimiento.CargoAbono = "C";
    movimiento.Cargo = 10;
    movimiento.Origen = "LOAD";
    movimiento.TipoMovimiento = "LOAD";
    movimiento.ClienteID = kCliente;
    return movimiento;
}

LibraryZelvantas::TSaldoDocumento balance_line() {
    LibraryZelvantas::TSaldoDocumento saldo;
    saldo.SaldoDocumentoID = saldo.MovimientoID = 900;
    saldo.Fecha = saldo.FechaVencimiento = kFechaCarga;
    saldo.Cargo = saldo.Abono = 10;
    saldo.Referencia = "CARGA";
    saldo.ClienteID = 101;
    return saldo;
}

void insert_movement_on(data::Connection& c) {
    const std::int32_t key = runtime::Folio(c, "MovimientoID", "");
    c.dataset(data::datasets::DatosCliente).param("ClienteID", kCliente).open();
    c.command(data::commands::spInsertarMovimiento)
        .param("MovimientoID", key).param("FechaMovimiento", data::DateTime{kFechaCarga})
        .param("FechaVencimiento", data::DateTime{kFechaCarga + 30}).param("Referencia", "CARGA")
        .param("Ejercicio", 2026).param("Periodo", 6).param("CargoAbono", "C").param("Cargo", 10.0)
        .param("Abono", 0.0).param("FechaRegistro", data::DateTime{kFechaCarga}).param("Origen", "LOAD")
        .param("AfectaSaldos", false).param("TipoMovimientoID", "LOAD").param("UsuarioID", 0)
        .param("ClienteID", kCliente)
        .execute();
}

void insert_balance_line_on(data::Connection& c) {
    c.dataset(data::datasets::DatosCliente).param("ClienteID", 101).open();
    c.command(data::commands::spInsertaSaldoDocumentos)
        .param("SaldoDocumentoID", 900).param("Fecha", data::DateTime{kFechaCarga})
        .param("FechaVencimiento", data::DateTime{kFechaCarga + 30}).param("Cargo", 10.0).param("Abono", 10.0)
        .param("Referencia", "CARGA").param("ClienteID", 101).param("MovimientoID", 900)
        .execute();
}

constexpr const char* kReporte =
    "SELECT ClienteID, Nombre, PlazoPago FROM Cliente WHERE ClienteID BETWEEN :ClienteIni AND :ClienteFin "
    "ORDER BY ClienteID";

void small_report(LibraryZelvantas::TServiceZelvantas_Proxy& proxy) {
    LibraryZelvantas::TParametrosZ parametros;
    parametros.ClienteIni = 100;
    parametros.ClienteFin = 108;
    if (proxy.AbreDataSetReportes(kReporte, parametros)->empty()) throw std::runtime_error("empty report");
}

void small_report_on(data::Connection& c) {
    auto reporte = c.dataset(data::SchemaItem::from_text(data::ItemKind::Dataset, "Reporte", kReporte));
    reporte.param("ClienteIni", 100).param("ClienteFin", 108).open_outside({true, std::chrono::seconds(60)});
    data::write_row_stream(data::read_table(reporte, "Reporte"));
}

// Coupons: a batch of one coupon of 100 for the fixture's customer 100, and the validation of such
// a fresh coupon at the pump island (its reservation stays: every coupon is new).
LibraryZelvantas::AGeneraCupon one_coupon() {
    LibraryZelvantas::AGeneraCupon lines;
    LibraryZelvantas::TGeneraCupon line;
    line.Cantidad = 1;
    line.Denominacion = 100;
    line.Referencia = "CARGA";
    lines.push_back(line);
    return lines;
}

std::string issue_coupon(LibraryZelvantas::TServiceZelvantas_Proxy& proxy) {
    const auto answer = proxy.GeneraCupones2(kFechaCarga, kEstacion, 1, 0, kCliente, 0, 0, 1, 100, one_coupon());
    if (!answer->Accepted || answer->Mensaje.size() != 16)
        throw std::runtime_error("GeneraCupones2 answered " + answer->Mensaje);
    return answer->Mensaje;
}

void validate_fresh_coupon(LibraryZelvantas::TServiceZelvantas_Proxy& proxy) {
    LibraryZelvantas::TAutoriza request;
    request.EstacionID = kEstacion;
    request.PosicionCarga = 1;
    const auto answer = proxy.ObtenCuponValido(issue_coupon(proxy), 0, request);
    if (!answer->Valido) throw std::runtime_error("ObtenCuponValido answered " + answer->MsnError);
}

// The issue's statements straight on the connection; the new coupon's number.
std::int32_t issue_coupon_on(data::Connection& c) {
    const std::int32_t lote = runtime::Folio(c, "LoteCuponID", "");
    const std::int32_t cupon = runtime::Folio(c, "CuponID", "");
    data::Transaction transaction(c);
    c.command(data::commands::Insert_dbo_LoteCupon)
        .param("LoteCuponID", lote).param("Fecha", data::DateTime{kFechaCarga}).param("Ejercicio", 2026)
        .param("Periodo", 6).param("Dia", 15).param("FechaValido", data::DateTime{kFechaCarga + 365})
        .param("Total", 100.0).param("Status", "A").param("EstacionID", kEstacion).param("ClienteID", kCliente)
        .param("UsuarioID", 1).param("FacturaID", 0).param("TurnoID", 1)
        .execute();
    c.command(data::commands::Insert_dbo_Cupon2)
        .param("CuponID", cupon).param("Importe", 100.0).param("FechaValido", data::DateTime{kFechaCarga + 365})
        .param("VolumenImporte", "I").param("Status", "A").param("Barras", fmt::format("0005{}{:08}", kGasolinero, cupon))
        .param("ClienteID", kCliente).param("EstacionID", kEstacion).param("LoteCuponID", lote)
        .param("Referencia", "CARGA").param("TipoCupon", 0).param("Folio", 0)
        .execute();
    transaction.commit();
    return cupon;
}

// The reservation of a fresh coupon straight on the connection; its group.
std::int32_t reserve_fresh_coupon_on(data::Connection& c, std::int32_t& cupon) {
    namespace datasets = data::datasets;
    cupon = issue_coupon_on(c);
    const std::string barras = fmt::format("0005{}{:08}", kGasolinero, cupon);
    const std::int32_t grupo = runtime::Folio(c, "Grupo", "");
    c.dataset(datasets::spObtenCuponValido).param("Barras", barras).open();
    c.dataset(datasets::spTipoCupon).param("CUPONID", barras).open();
    data::Transaction transaction(c);
    c.dataset(datasets::spBloqueaCupon).param("CuponID", cupon).open();
    c.dataset(datasets::spEstadoCupon).param("CuponID", cupon).open();
    const std::int32_t key = runtime::Folio(c, "AutorizacionID", "");
    authorization_row(c, {key, 100.0, 0.0, barras, cupon, grupo, 2}).execute();
    transaction.commit();
    return grupo;
}

void validate_fresh_coupon_on(data::Connection& c) {
    std::int32_t cupon = 0;
    reserve_fresh_coupon_on(c, cupon);
}

// A coupon's whole life at the pump: issued, validated (reserved in a new group) and burnt by
// QuemarCupon2 with a load of 100 at pump 1: three calls.
void burn_fresh_coupon(LibraryZelvantas::TServiceZelvantas_Proxy& proxy) {
    LibraryZelvantas::TAutoriza request;
    request.EstacionID = kEstacion;
    request.PosicionCarga = 1;
    const auto valid = proxy.ObtenCuponValido(issue_coupon(proxy), 0, request);
    if (!valid->Valido) throw std::runtime_error("ObtenCuponValido answered " + valid->MsnError);
    LibraryZelvantas::TConsumo consumo = card_load();
    consumo.Serie = "CV";
    consumo.PosicionCarga = 1;
    consumo.Importe = 100;
    consumo.Tarjeta = valid->Referencia;
    consumo.VehiculoID = 0;
    const auto burnt = proxy.QuemarCupon2(consumo, valid->Grupo);
    if (!burnt->Auth->Accepted) throw std::runtime_error("QuemarCupon2 answered " + burnt->Auth->Mensaje);
}

void burn_fresh_coupon_on(data::Connection& c) {
    std::int32_t cupon = 0;
    const std::int32_t grupo = reserve_fresh_coupon_on(c, cupon);
    data::Transaction transaction(c);
    c.dataset(data::datasets::spBloqueaCupon).param("CuponID", cupon).open();
    insert_consumo(c, kCliente, 0, "CV", fmt::format("0005{}{:08}", kGasolinero, cupon));
    c.command(data::commands::spModificaCupon3)
        .param("FechaCarga", data::DateTime{kFechaCarga}).param("EstacionID", kEstacion).param("Secuencia", 1)
        .param("TurnoID", 1).param("BombaID", 1).param("Importe", 100.0).param("Grupo", grupo)
        .execute();
    c.command(data::commands::spCancelaGrupo).param("Grupo", grupo).execute();
    transaction.commit();
}

// A station's batch of 20 card tickets, numbered from a counter of the load generator.
constexpr int kTicketsPorLote = 20;

void record_ticket_batch(LibraryZelvantas::TServiceZelvantas_Proxy& proxy) {
    const std::int32_t base = proxy.Folio(kCounter, "");
    LibraryZelvantas::aConsumo batch;
    for (int k = 0; k < kTicketsPorLote; ++k) {
        LibraryZelvantas::TConsumo consumo = card_load();
        consumo.SecuenciaVenta = base * kTicketsPorLote + k;
        batch.push_back(consumo);
    }
    if (!proxy.AgregaSecuencias(batch)) throw std::runtime_error("AgregaSecuencias gave False");
}

void record_ticket_batch_on(data::Connection& c) {
    for (int k = 0; k < kTicketsPorLote; ++k) {
        data::Transaction transaction(c);
        c.dataset(data::datasets::spConsumoRegistrado)
            .param("EstacionID", kEstacion).param("Serie", "EXT").param("SecuenciaVenta", k)
            .param("Tarjeta", "0001900000001001")
            .open();
        insert_consumo(c, kCliente, kVehiculo, "EXT", "0001900000001001");
        transaction.commit();
    }
}

// A card payment of 335: 20 litres of product 1 at 14.50 and one piece of another product at 45.
void pay_by_card(LibraryZelvantas::TServiceZelvantas_Proxy& p) {
    static std::atomic<std::int64_t> sales{0};
    LibraryZelvantas::Z_Gas_TParametrosBancaria venta;
    const std::int64_t sale = ++sales;
    venta.TipoTransaccion = "VENTA";
    venta.NoControl = "LG" + std::to_string(sale);
    venta.Total = 335;
    venta.EstacionID = kEstacion;
    venta.Track2 = "4111111111111111=2512";
    venta.PosEntryMode = "BANDA";
    venta.Terminal = "TERM1";
    // Each sale its own sequence: a sale of the same sequence and card is held while one is out.
    venta.TramaID = static_cast<std::int32_t>(sale % 1'000'000'000);
    venta.TurnoID = 3;
    venta.BombaID = 4;
    venta.Despachador = "ANA";
    venta.Tarjeta = "4111111111111111";
    for (const auto& [producto, cantidad, precio] : {std::tuple{1, 20.0, 14.50}, std::tuple{500, 1.0, 45.0}}) {
        LibraryZelvantas::Z_Gas_TProducto linea;
        linea.ProductoID = producto;
        linea.Cantidad = cantidad;
        linea.Precio = precio;
        venta.Productos->push_back(std::move(linea));
    }
    const auto respuesta = p.Bancaria4(venta);
    if (!respuesta->Auth->Accepted) throw std::runtime_error("Bancaria4 answered " + respuesta->Auth->Mensaje);
}

// Invoices of the administrative clients on the fixture's series 90 (electronic invoicing off):
// a receipt, and a free invoice of one coupon line of two coupons with the caller's keys.
void invoice_receipt(LibraryZelvantas::TServiceZelvantas_Proxy& p) {
    const auto r = p.FacturaRecibo(kCliente, 100, kEstacion, 1, "", 1, fixture::kSerieFacturas, 1, 1, kEstacion);
    if (!r->Accepted) not_accepted("FacturaRecibo", r->Mensaje);
}

// A free invoice of 200 in one line of product 1, with the caller's keys (three Folio calls).
LibraryZelvantas::TDatosFactura free_invoice(LibraryZelvantas::TServiceZelvantas_Proxy& p) {
    LibraryZelvantas::TDatosFactura datos;
    LibraryZelvantas::TFactura& f = *datos.Factura;
    f.FacturaID = p.Folio("FacturaID", "");
    f.MovimientoID = p.Folio("MovimientoID", "");
    f.ClienteID = kCliente;
    f.IVA = 16;
    f.Total = 200;
    f.Fecha = kFechaCarga;
    LibraryZelvantas::TDetalleFactura& linea = datos.DetalleFactura->emplace_back().get();
    linea.DetalleFacturaID = p.Folio("DetalleFacturaID", "");
    linea.ProductoID = 1;
    linea.Precio = 20;
    linea.Importe = 200;
    return datos;
}

void invoice_with_coupons(LibraryZelvantas::TServiceZelvantas_Proxy& p) {
    LibraryZelvantas::TDatosFactura datos = free_invoice(p);
    LibraryZelvantas::TDetalleCupon& cupones = datos.DetalleCupon->emplace_back().get();
    cupones.Denominacion = 100;
    cupones.Cantidad = 2;
    const auto r = p.GeneraOtrasFacturas(fixture::kRazonSocialFacturas, fixture::kSerieFacturas, 1, datos);
    if (!r->Accepted) not_accepted("GeneraOtrasFacturas", r->Mensaje);
}

// An invoice issued and cancelled again (two calls): a coupon sale on series 90, then its
// cancellation by issuer, series and folio. With electronic invoicing on the invoice is stamped,
// so the node service's stand-in cancels it first; off, the database step alone.
void issue_and_cancel(LibraryZelvantas::TServiceZelvantas_Proxy& p) {
    const auto factura = p.FacturaCupon(100, kCliente, kEstacion, 1, fixture::kSerieFacturas, 1, 1, "");
    if (!factura->Accepted) not_accepted("FacturaCupon", factura->Mensaje);
    const auto r = p.EliminaFactura(factura->Fin, factura->Serie, std::to_string(fixture::kRazonSocialFacturas), 0);
    if (!r->Accepted) not_accepted("EliminaFactura", r->Mensaje);
}

// An administrative client stamps an invoice that has no stamp yet: a free invoice of one line is
// stored on the CFDI 3.2 series 90 with the caller's keys (three Folio calls and
// GeneraOtrasFacturas, electronic invoicing off), then CFDI_TimbraFactura builds, seals and saves
// its document and has the node service's stand-in stamp it.
void stamp_stored_invoice(LibraryZelvantas::TServiceZelvantas_Proxy& p) {
    LibraryZelvantas::TDatosFactura datos = free_invoice(p);
    datos.Factura->FormaPagoID = 1;
    (*datos.DetalleFactura)[0]->Cantidad = 10;
    const auto stored = p.GeneraOtrasFacturas(fixture::kRazonSocialFacturas, fixture::kSerieFacturas, 1, datos);
    if (!stored->Accepted) not_accepted("GeneraOtrasFacturas", stored->Mensaje);
    const auto r = p.CFDI_TimbraFactura(datos.Factura->FacturaID);
    if (!r->Accepted) not_accepted("CFDI_TimbraFactura", r->Mensaje);
}

// Card payments through the card gateway and airtime top-ups, against the instant stand-ins the
// load generator starts with the server. Each sale uses a card of its own (the daily test would
// refuse a card's second sale in a series) on a ticket of its own.
std::uint64_t mixed_number() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    const auto thread = std::hash<std::thread::id>{}(std::this_thread::get_id());
    return (static_cast<std::uint64_t>(now) ^ (thread * 0x9E3779B97F4A7C15ull)) * 0xBF58476D1CE4E5B9ull;
}

struct GatewayCard {
    std::string track1, track2;
    std::int32_t ticket = 0;
};

GatewayCard gateway_card() {
    const std::uint64_t n = mixed_number();
    const std::string card = fmt::format("4000{:012}", (n >> 20) % 1000000000000ull);
    return {"B" + card + "^CARGA/PRUEBA^2512", card + "=2512101", static_cast<std::int32_t>((n >> 33) % 2000000000)};
}

// The daily test compares cards by their first 6 and last 4 digits: two random cards of the load
// may meet, and the second is refused as it would be at a station. That is no failure.
void expect_approved(const char* operation, const LibraryZelvantas::TBancaria& answer) {
    if (!answer.Aprobada && answer.Mensaje != "ERROR LA TARJETA YA FUE UTILIZADA ESTE DIA")
        throw std::runtime_error(std::string(operation) + " answered " + answer.Mensaje);
}

void gateway_sale(LibraryZelvantas::TServiceZelvantas_Proxy& proxy) {
    const GatewayCard card = gateway_card();
    expect_approved("Bancaria", *proxy.Bancaria("LG1", "SUP", 1, kEstacion, card.track1, card.track2, 100,
                                                card.ticket, "LG", 0, 1, 1));
}

void cash_back(LibraryZelvantas::TServiceZelvantas_Proxy& proxy) {
    const GatewayCard card = gateway_card();
    expect_approved("CashBack", *proxy.CashBack(kEstacion, 1, "LG1", card.track1, card.track2, 300, "LLAVE", 1));
}

// The credit of the stations' airtime group (group 0 of the fixture), bought by the first call.
constexpr const char* kAirtimeCredit =
    "INSERT INTO tiempoairesaldo (TiempoAireSaldoID, TiempoAireGrupoID, Abono) SELECT 900001, 0, 1000000000 "
    "WHERE NOT EXISTS (SELECT 1 FROM tiempoairesaldo WHERE TiempoAireSaldoID = 900001)";

void airtime_top_up(LibraryZelvantas::TServiceZelvantas_Proxy& proxy) {
    auto answer = proxy.TiempoAire(kEstacion, 1, "5512345678", 1, 10, 1, "LG");
    if (answer->Notes.find("SALDO INSUFICIENTE") != std::string::npos) {
        add_missing(proxy, kAirtimeCredit);
        answer = proxy.TiempoAire(kEstacion, 1, "5512345678", 1, 10, 1, "LG");
    }
    if (!answer->Accepted) throw std::runtime_error("TiempoAire answered " + answer->Notes);
}

// The baselines: the lookups, the key draws and the rows (the post left out).
void gateway_row_on(data::Connection& c, const std::string& serie, double importe) {
    const GatewayCard card = gateway_card();
    c.dataset(data::datasets::spBuscaBancaria)
        .param("Ticket", card.ticket).param("EstacionID", kEstacion).param("Serie", serie).open();
    const double today = to_ole_date(CivilTime{2026, 6, 15});
    c.dataset(data::datasets::spBuscaBancariaFecha)
        .param("Tarjeta", card.track2.substr(0, 16)).param("Serie", serie)
        .param("Desde", data::DateTime{today}).param("Hasta", data::DateTime{today + 1}).open();
    c.command(data::commands::Insert_dbo_BancariaPasarela)
        .param("BancariaID", runtime::Folio(c, "BancariaID", "")).param("Terminal", "LG1")
        .param("Fecha", data::DateTime{today}).param("Importe", importe).param("Comision", 0)
        .param("Supervisor", "SUP").param("Tarjeta", card.track2.substr(0, 16)).param("Track1", "*")
        .param("Track2", "*").param("Resultado", "A1").param("BombaID", 1).param("EstacionID", kEstacion)
        .param("Ticket", card.ticket).param("Serie", serie).param("Aprobada", true).param("TxID", "T")
        .param("Type", "V").param("CardType", "C").param("BancoEmisor", "B").param("GrupoCaja", 1)
        .param("TipoBancariaID", 1).execute();
}

void airtime_on(data::Connection& c) {
    c.dataset(data::datasets::spSaldoTiempoAire).param("EstacionID", kEstacion).open();
    c.command(data::commands::Insert_dbo_TiempoAire)
        .param("TiempoAireID", runtime::Folio(c, "TiempoAireID", "")).param("Fecha", data::DateTime{46188.5})
        .param("Telefono", "5512345678").param("Importe", 10).param("ProveedorID", 1).param("CajaID", 1)
        .param("EstacionID", kEstacion).param("BombaID", 1).param("TimeStampID", "20260615103000_00000")
        .param("TransID", "T").param("Trans", "I").param("LLave", "LG").param("Accepted", true).execute();
}

const Operation kOperations[] = {
    {"Folio", [](LibraryZelvantas::TServiceZelvantas_Proxy& p) { expect_positive(p.Folio(kCounter, "")); },
     [](data::Connection& c) { expect_positive(runtime::Folio(c, kCounter, "")); }},
    {"Fecha", [](LibraryZelvantas::TServiceZelvantas_Proxy& p) { p.Fecha(); }, nullptr},
    {"GasolineroID", [](LibraryZelvantas::TServiceZelvantas_Proxy& p) { p.GasolineroID(); }, nullptr},
    // A station asks for a fuel's price and its VAT before each load.
    {"DatosProducto", [](LibraryZelvantas::TServiceZelvantas_Proxy& p) { p.DatosProducto(kProducto); },
     [](data::Connection& c) { c.dataset(data::datasets::spDatosProducto).param("ID", kProducto).open(); }},
    {"IVAEstacion", [](LibraryZelvantas::TServiceZelvantas_Proxy& p) { p.IVAEstacion(kEstacion); },
     [](data::Connection& c) { c.dataset(data::datasets::spIVAEstacion).param("EstacionID", kEstacion).open(); }},
    // A card authorisation and its release (EliminaAutorizacion): two calls.
    {"AutorizaTarjeta", authorize_and_release, authorize_and_release_on},
    // A station records each load and adds it to the vehicle's running totals.
    {"GuardarConsumo",
     [](LibraryZelvantas::TServiceZelvantas_Proxy& p) {
         if (!p.GuardarConsumo(card_load())) throw std::runtime_error("GuardarConsumo gave False");
     },
     [](data::Connection& c) { insert_consumo(c, kCliente, kVehiculo, "EXT", "0001900000001001"); }},
    {"ActualizaHistorial", [](LibraryZelvantas::TServiceZelvantas_Proxy& p) { p.ActualizaHistorial(card_load()); },
     [](data::Connection& c) { update_totals(c, kCliente, kVehiculo); }},
    // A sale of other products at the pump: lookups, the balance, the row and the totals.
    {"GuardaOtrosProductos", sell_other_products, sell_other_products_on},
    // Authorise and record a load from a network controller: REDAutorizaConsumo, REDGuardaConsumo.
    {"REDGuardaConsumo", authorize_and_record, authorize_and_record_on},
    // Receivables and reports of the administrative clients.
    {"AfectarMovimientos",
     [](LibraryZelvantas::TServiceZelvantas_Proxy& p) {
         if (!p.AfectarMovimientos(movement(p.Folio("MovimientoID", ""))))
             throw std::runtime_error("AfectarMovimientos gave False");
     },
     insert_movement_on},
    {"AfectarSaldoDocumento",
     [](LibraryZelvantas::TServiceZelvantas_Proxy& p) {
         if (!p.AfectarSaldoDocumento(balance_line())) throw std::runtime_error("AfectarSaldoDocumento gave False");
     },
     insert_balance_line_on},
    {"DocumentosConSaldo", [](LibraryZelvantas::TServiceZelvantas_Proxy& p) { p.DocumentosConSaldo(kCliente); },
     [](data::Connection& c) { c.dataset(data::datasets::spSaldoDocumento).param("ClienteID", kCliente).open(); }},
    {"AbreDataSetReportes", small_report, small_report_on},
    // An administrative client checks which tickets of a station are not recorded yet.
    {"ValidaSecuencias",
     [](LibraryZelvantas::TServiceZelvantas_Proxy& p) { p.ValidaSecuencias(kEstacion, "500\r\n501\r\n502\r\n503\r\n"); },
     [](data::Connection& c) {
         c.dataset(data::SchemaItem::from_text(
                       data::ItemKind::Dataset, "ValidaSecuencias",
                       "SELECT SecuenciaVenta FROM Consumo WHERE EstacionID = :EstacionID AND Serie = 'C' "
                       "AND SecuenciaVenta IN (:S0, :S1, :S2, :S3)"))
             .param("EstacionID", kEstacion).param("S0", 500).param("S1", 501).param("S2", 502).param("S3", 503)
             .open();
     }},
    // A batch of one coupon; the validation of a fresh coupon issued just before it (two calls).
    {"GeneraCupones2", [](LibraryZelvantas::TServiceZelvantas_Proxy& p) { issue_coupon(p); },
     [](data::Connection& c) { issue_coupon_on(c); }},
    {"ObtenCuponValido", validate_fresh_coupon, validate_fresh_coupon_on},
    // A card sale of two lines at a station terminal, the bank bridge approving at once.
    {"Bancaria4", pay_by_card, nullptr},
    // Card payments through the card gateway and airtime top-ups (instant stand-ins).
    {"Bancaria", gateway_sale, [](data::Connection& c) { gateway_row_on(c, "LG", 100); }},
    {"CashBack", cash_back,
     [](data::Connection& c) {
         gateway_row_on(c, "CASHB", 300);
         insert_consumo(c, 1, 0, "CASHB", "400012******1234");
     }},
    {"TiempoAire", airtime_top_up,
     [](data::Connection& c) {
         airtime_on(c);
         insert_consumo(c, 4, 0, "TA", "5512345678");
     }},
    // A customer's own system issues a coupon of one cent under a folio of its own.
    {"WS_CuponAlta", web_issue_coupon, web_issue_coupon_on},
    // The mobile app reads a vehicle by its card (limits, balances, products).
    {"ConsultaReferenciaVehiculo", nullptr, vehicle_by_reference_on, vehicle_by_reference},
    // A 1 MB photo of a consumption of its own (three calls: its key, its row, the photo).
    {"GuardaImagenConsumo", nullptr, upload_photo_on, upload_photo},
    // Issue, validate and burn one coupon (three calls); a batch of 20 card tickets.
    {"QuemarCupon2", burn_fresh_coupon, burn_fresh_coupon_on},
    {"AgregaSecuencias", record_ticket_batch, record_ticket_batch_on},
    {"FacturaRecibo", invoice_receipt, nullptr},
    {"GeneraOtrasFacturas", invoice_with_coupons, nullptr},
    // FacturaCupon and EliminaFactura of that invoice.
    {"EliminaFactura", issue_and_cancel, nullptr},
    // Stamping a stored invoice against the node service's stand-in (five calls).
    {"CFDI_TimbraFactura", stamp_stored_invoice, nullptr},
};

}  // namespace

std::span<const Operation> operations() { return kOperations; }

const Operation* find_operation(std::string_view name) {
    for (const Operation& operation : kOperations)
        if (text::iequals(operation.name, name)) return &operation;
    return nullptr;
}

}  // namespace zelvantas::loadgen
