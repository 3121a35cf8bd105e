// The network (RED) operations over HTTP on both databases: the consumption each recording
// stores, column by column, the running totals and the pending authorisations after it, the
// failures that must leave nothing half-done, and many recordings of one authorisation at once.
#include "operations/network/network_operations.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <optional>

#include "operations/network/network_recording.hpp"
#include "operations/authorization/status_messages.hpp"
#include "operations/network/network_consumption.hpp"
#include "platform/remoting/http_client_channel.hpp"
#include "support/injected_failure.hpp"
#include "support/own_proxy.hpp"

namespace zelvantas::operations::network {
namespace {

namespace fixture = zelvantas::fixture;
using LibraryZelvantas::TConsumo;
using LibraryZelvantas::Z_TAutorizaConsumo;
using testing::block_next_consumption;
using testing::expect_columns;
using testing::pending_authorizations;
using testing::query_rows;
using testing::run_sql;
using testing::running_totals;
using testing::stored_consumptions;

// The ticket and pump that the calls send. The expected rows and the SQL texts below repeat them
// as the literals 4321 and 3, so a change here has to be made there too.
constexpr int kTicket = 4321;
constexpr int kBomba = 3;
// Keys as pending_authorizations returns them, as text. Key 1 is the card authorisation of vehicle
// 1014, which a successful recording uses up; 2 and 3 have to survive it.
const std::vector<std::string> kAllPending = {"1", "2", "3"};
const std::vector<std::string> kCardPendingGone = {"2", "3"};
// The answer of a recording that could not be made.
constexpr const char* kIndeterminado = "NO ES POSIBLE PROCESAR LA TRANSACCIÓN DEBIDO A UN ERROR INDETERMINADO";

// A station's report of a load of vehicle 1014 at station 1 (VAT 16), pump 3, on the evening
// before the fixture's today.
Z_TAutorizaConsumo station_report() {
    // The values differ on purpose from what the database would supply: 5400 km against the 5300
    // that REDConsumo stores, and a load on the 14th against a today of the 15th. A stored row
    // thus shows whether the report was used. The volume has five decimals, to show the rounding
    // to three, and 40.12345 x 21.5 gives the 862.65 of the amount.
    Z_TAutorizaConsumo request;
    request.EstacionID = fixture::kEstacionIVA16;
    request.Referencia = fixture::kReferenciaConLimites;
    request.KM = 5400;
    request.ProductoID = fixture::kMagna;
    request.Ticket = kTicket;
    request.Fecha = to_ole_date({2026, 6, 14, 18, 20, 0, 0});
    request.Volumen = 40.12345;
    request.Precio = 21.5;
    request.Importe = 862.65;
    request.Bomba = kBomba;
    request.AutorizacionID = fixture::kAutorizacionTarjeta;
    return request;
}

class NetworkOperations : public testing::OperationTest {
protected:
    // ClienteRed is the customer to whom REDGuardaConsumo2 books its loads. Assigning configure
    // replaces any function the base options had set there, so a derived fixture that assigns its
    // own has to set ClienteRed again.
    testing::ServerOptions options() const override {
        auto options = OperationTest::options();
        options.configure = [](runtime::TServerDataModule& module) { module.ClienteRed = fixture::kClienteActivo; };
        return options;
    }

    // A proxy of its own, for calls made in parallel.
    template <class Call>
    auto on_own_proxy(const Call& call) {
        // A channel serves one call at a time, so threads cannot share proxy(). The result is
        // returned by value and outlives this proxy, which is gone when the function returns.
        testing::OwnProxy own(server().port());
        return call(own.proxy);
    }
};

// REDConsumo is given an amount and an authorisation number, but no pump, card or vehicle: those
// of the stored row come from authorisation 1. The quantity and the tax are worked out on the
// server.
TEST_P(NetworkOperations, REDConsumoStoresTheAuthorisedLoadAndAnswersItsTicket) {
    auto context = this->context();
    // Taken before the call, since the check at the end is only that the totals have moved.
    const std::string before = running_totals(context, fixture::kVehiculoConLimites);
    const auto ticket = *proxy().REDConsumo(fixture::kEstacionIVA16, "CB", kTicket, fixture::kAutorizacionTarjeta,
                                            500, fixture::kMagna);

    const auto stored = stored_consumptions(context);
    ASSERT_EQ(stored.size(), 1u);
    // The quantity is the amount over the price, 500 / 21.5 = 23.2558, kept as 23.256. The tax is
    // contained in the amount: 500 - 500 / 1.16 = 68.97. The IEPS of 0.45 is stored beside it and
    // does not enter that figure.
    expect_columns(stored[0], {{"ConsumoID", "1000"},
                               {"SecuenciaVenta", "4321"},
                               {"Serie", "CB"},
                               {"EstacionID", "1"},
                               {"Ejercicio", "2026"},
                               {"Periodo", "6"},
                               {"Dia", "15"},
                               {"Turno", "0"},
                               {"Kilometraje", "5300"},
                               {"Tarjeta", fixture::kReferenciaConLimites},
                               {"PosicionCarga", "3"},
                               {"Precio", "21.5"},
                               {"Cantidad", "23.256"},
                               {"Importe", "500"},
                               {"ProductoID", "1"},
                               {"ClienteID", "100"},
                               {"VehiculoID", "1014"},
                               {"GasolineroID", "9000"},
                               {"IEPS", "0.45"},
                               {"ImpuestoPorcentaje", "16"},
                               {"ImpuestoImporte", "68.97"},
                               {"ManualAutomatico", "A"},
                               {"Facturado", "0"},
                               {"EnIngresos", "0"},
                               {"Auditado", "0"},
                               {"FacturaID", "0"}});
    // The dates are compared inside the database, which answers 1 for true, so the check does not
    // depend on how a driver writes a date. FechaMovimiento is the bare day, FechaCarga the full
    // time.
    EXPECT_EQ(query_rows(context, "SELECT FechaMovimiento = '2026-06-15 00:00:00.000', "
                                  "FechaCarga = '2026-06-15 10:30:00.000' FROM Consumo WHERE ConsumoID = 1000"),
              std::vector<std::string>{"1|1"});

    // The ticket repeats the stored row in readable form. Identificacion joins the vehicle's
    // identification and its name, and IVA is the rate, 16, not the 68.97 of tax.
    EXPECT_EQ(ticket.Secuencia, kTicket);
    EXPECT_EQ(ticket.BombaID, kBomba);
    EXPECT_EQ(ticket.Fecha, to_ole_date(testing::fixture_today()));
    EXPECT_EQ(ticket.NombreProducto, "MAGNA");
    EXPECT_EQ(ticket.Cliente, "TRANSPORTES ACTIVOS");
    EXPECT_EQ(ticket.Identificacion, "ABC-1014 UNIDAD CON LIMITES");
    EXPECT_EQ(ticket.Referencia, fixture::kReferenciaConLimites);
    EXPECT_EQ(ticket.Odometro, 5300);
    EXPECT_DOUBLE_EQ(ticket.Volumen, 23.256);
    EXPECT_DOUBLE_EQ(ticket.Precio, 21.5);
    EXPECT_DOUBLE_EQ(ticket.Importe, 500);
    EXPECT_DOUBLE_EQ(ticket.IVA, 16);

    EXPECT_NE(running_totals(context, fixture::kVehiculoConLimites), before);
    // The recording uses up its authorisation, so the same one cannot be recorded a second time.
    EXPECT_EQ(pending_authorizations(context), kCardPendingGone);
}

// Unlike REDConsumo, this operation takes quantity, price, amount, kilometres and date from the
// station's report. The report names no series, and the row gets EXT.
TEST_P(NetworkOperations, REDGuardaConsumoStoresTheStationsReportOfTheAuthorisedLoad) {
    auto context = this->context();
    // An earlier row of the same ticket: the answer is the row just stored.
    run_sql(context, "INSERT INTO Consumo (ConsumoID, Serie, SecuenciaVenta, EstacionID) VALUES (500, 'EXT', 4321, 1)");
    const auto answer = *proxy().REDGuardaConsumo(station_report());

    EXPECT_TRUE(answer.Accepted);
    // Row 500 has the same series, ticket and station as the new one. An answer found by searching
    // for these could be 500; it has to be 1000, the key of the row this call stored.
    EXPECT_EQ(answer.Auth, 1000);
    EXPECT_EQ(answer.Mensaje, "");
    const auto stored = stored_consumptions(context);
    // Row 500 is not counted: one row is expected here although the table now holds two.
    ASSERT_EQ(stored.size(), 1u);
    // The day is 14, from the report, while REDConsumo stored 15. The volume 40.12345 is kept as
    // 40.123, and the tax is again the part contained in the amount: 862.65 - 862.65 / 1.16 =
    // 118.99.
    expect_columns(stored[0], {{"SecuenciaVenta", "4321"},
                               {"Serie", "EXT"},
                               {"EstacionID", "1"},
                               {"Ejercicio", "2026"},
                               {"Periodo", "6"},
                               {"Dia", "14"},
                               {"Turno", "0"},
                               {"Kilometraje", "5400"},
                               {"Tarjeta", fixture::kReferenciaConLimites},
                               {"PosicionCarga", "3"},
                               {"Precio", "21.5"},
                               {"Cantidad", "40.123"},
                               {"Importe", "862.65"},
                               {"ClienteID", "100"},
                               {"VehiculoID", "1014"},
                               {"GasolineroID", "9000"},
                               {"ImpuestoPorcentaje", "16"},
                               {"ImpuestoImporte", "118.99"},
                               {"ManualAutomatico", "A"},
                               {"Auditado", "0"}});
    EXPECT_EQ(query_rows(context, "SELECT FechaMovimiento = '2026-06-14 00:00:00.000', "
                                  "FechaCarga = '2026-06-14 18:20:00.000' FROM Consumo WHERE ConsumoID = 1000"),
              std::vector<std::string>{"1|1"});
    EXPECT_EQ(pending_authorizations(context), kCardPendingGone);
}

// The report is the one used for REDGuardaConsumo and still names the card of vehicle 1014 and
// authorisation 1. Here neither decides the row: it goes to customer 100, set as ClienteRed, and
// to vehicle 1001.
TEST_P(NetworkOperations, REDGuardaConsumo2StoresALoadOfTheNetworkCustomer) {
    auto context = this->context();
    const auto answer = *proxy().REDGuardaConsumo2(station_report());
    EXPECT_TRUE(answer.Accepted);
    const auto stored = stored_consumptions(context);
    ASSERT_EQ(stored.size(), 1u);
    // The customer's lowest vehicle; no authorisation is cleared and no total changes.
    expect_columns(stored[0], {{"Serie", "EXT"}, {"ClienteID", "100"}, {"VehiculoID", "1001"}, {"Cantidad", "40.123"}});
    EXPECT_EQ(pending_authorizations(context), kAllPending);
}

// The load carries only the card reference; customer and vehicle are looked up from it and
// returned in the answer. The second call uses the same load with an unknown card, to separate
// what is stored from what is logged.
TEST_P(NetworkOperations, REDGuardaConsumo3RecordsByCardReference) {
    auto context = this->context();
    TConsumo consumo;
    consumo.SecuenciaVenta = 777;
    consumo.Serie = "CB";
    consumo.EstacionID = fixture::kEstacionIVA16;
    consumo.Tarjeta = fixture::kReferenciaSinCredito;
    consumo.FechaCarga = to_ole_date(testing::fixture_today());
    consumo.Cantidad = 10;
    consumo.Importe = 215;
    consumo.Precio = 21.5;
    consumo.ProductoID = fixture::kMagna;
    consumo.GasolineroID = fixture::kOtroGasolineroID;
    const auto answer = *proxy().REDGuardaConsumo3(consumo);

    EXPECT_TRUE(answer.Auth->Accepted);
    EXPECT_EQ(answer.AuthCode, 1000);
    EXPECT_EQ(answer.XML, "5|PREPAGO|");
    EXPECT_EQ(answer.ClienteID, fixture::kClienteSinCredito);
    EXPECT_EQ(answer.VehiculoID, fixture::kVehiculoSinCredito);
    EXPECT_EQ(answer.ClienteNombre, "CLIENTE SIN CREDITO");
    EXPECT_EQ(answer.VehiculoIdentificacion, "ABC-1019");
    const auto stored = stored_consumptions(context);
    ASSERT_EQ(stored.size(), 1u);
    // Auditado is 1 for this card, where the loads of vehicle 1014 above are stored with 0.
    expect_columns(stored[0], {{"Auditado", "1"}, {"ClienteID", "105"}, {"VehiculoID", "1019"}, {"Serie", "CB"}});

    // An unknown reference: code 1 without a text, nothing stored, the line written all the same.
    consumo.Tarjeta = fixture::kReferenciaInexistente;
    // A ticket number of its own, so that the two log lines can be told apart.
    consumo.SecuenciaVenta = 778;
    const auto unknown = *proxy().REDGuardaConsumo3(consumo);
    EXPECT_FALSE(unknown.Auth->Accepted);
    EXPECT_EQ(unknown.Auth->Codigo, 1);
    EXPECT_EQ(unknown.Auth->Mensaje, "");
    // Still the row of the first call alone.
    EXPECT_EQ(stored_consumptions(context).size(), 1u);

    // The log shows a card by its first six and last four characters: sixteen characters ending in
    // 1019 become 000590******1019. The time is the fixture's clock, which makes the whole line
    // predictable.
    const std::string log = testing::read_text(server().home().file("ZelvantasBitacoraGuardaConsumo.txt"));
    const std::string known_line = "15-06-26 10:30:00 -> Consumo Automatico - EstacionID: 1 | TramaID: 777 | "
                                   "Referencia: 000590******1019 | Tiempo Estimado: 0 \r\n";
    const std::string unknown_line = "15-06-26 10:30:00 -> Consumo Automatico - EstacionID: 1 | TramaID: 778 | "
                                     "Referencia: 000190******9999 | Tiempo Estimado: 0 \r\n";
    // The known card's line may stand anywhere, because the second call wrote after it. The
    // unknown card's line has to be the end of the file, line break included.
    EXPECT_NE(log.find(known_line), std::string::npos) << log;
    EXPECT_TRUE(log.ends_with(unknown_line)) << log;
}

TEST_P(NetworkOperations, REDAutorizacionesListsThePumpsCardAuthorisations) {
    auto context = this->context();
    // The two texts become numbers in the list below: '13' gives 13, and 'X1', which is not a
    // number, gives 0.
    run_sql(context, "UPDATE Vehiculo SET ProductoAutorizado = '13' WHERE VehiculoID = 1013");
    run_sql(context, "UPDATE Vehiculo SET ProductoAutorizado = 'X1' WHERE VehiculoID = 1001");
    // Same time as authorisation 1: the higher key comes first. A coupon row at the pump is left out.
    run_sql(context, "INSERT INTO Autorizacion (AutorizacionID, Fecha, Importe, PosicionCarga, Referencia, EstacionID, "
                     "VehiculoID, ClienteID, GasolineroID, Tipo) VALUES "
                     "(20, '2026-06-15 10:00:00.000', 300, 3, '0001900000001013', 1, 1013, 100, 9000, 1), "
                     "(21, '2026-06-15 10:20:00.000', 250, 3, 'TAG-1001', 1, 1001, 100, 9000, 1), "
                     "(22, '2026-06-15 10:25:00.000', 100, 3, '0005900000000010', 1, 10, 57, 9000, 2)");
    const auto list = *proxy().REDAutorizaciones(fixture::kEstacionIVA16, kBomba);
    // Stops the test on a wrong count, because the loop and the checks after it index the list.
    ASSERT_EQ(list.size(), 3u);
    // Authorisation number, products as a number, and reference, newest first: 21 is of 10:20,
    // while 20 and 1 are both of 10:00 and fall back to the higher key. Row 22, of type 2, is the
    // coupon left out.
    const std::vector<std::tuple<int, int, std::string>> expected = {{21, 0, "TAG-1001"},
                                                                     {20, 13, "0001900000001013"},
                                                                     {1, 123, fixture::kReferenciaConLimites}};
    // Two fields of the answer carry something else than their names say: GasolineroID holds the
    // products as a number, not the stored 9000, and ImporteCantidad holds the customer's name.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(list[i]->AutorizacionID, std::get<0>(expected[i]));
        EXPECT_EQ(list[i]->GasolineroID, std::get<1>(expected[i]));
        EXPECT_EQ(list[i]->Referencia, std::get<2>(expected[i]));
        EXPECT_EQ(list[i]->ImporteCantidad, "TRANSPORTES ACTIVOS");
    }
    EXPECT_DOUBLE_EQ(list[2]->Importe, 500);
    EXPECT_EQ(list[2]->Fecha, to_ole_date({2026, 6, 15, 10, 0, 0, 0}));
    // A pump without authorisations answers an empty list, not a null one.
    EXPECT_TRUE(proxy().REDAutorizaciones(fixture::kEstacionIVA16, 9)->empty());
}

TEST_P(NetworkOperations, REDAutorizaConsumoAsksTheCardAuthorisation) {
    struct Case {
        int estacion;
        std::string referencia;
        std::string mensaje;
    };
    // The second case has both an unknown station and an unknown card and gets the station's
    // message, so the station is checked first.
    const std::vector<Case> refusals = {
        {fixture::kEstacionInexistente, fixture::kReferenciaActiva, "ESTACION DESCONOCIDA"},
        {fixture::kEstacionInexistente, fixture::kReferenciaInexistente, "ESTACION DESCONOCIDA"},
        {fixture::kEstacionIVA16, fixture::kReferenciaInexistente, "TARJETA NO EXISTE"},
    };
    for (const auto& c : refusals) {
        auto request = station_report();
        request.EstacionID = c.estacion;
        request.Referencia = c.referencia;
        request.NIP = fixture::kNIP;
        const auto answer = *proxy().REDAutorizaConsumo(request);
        EXPECT_FALSE(answer.Accepted) << c.mensaje;
        EXPECT_EQ(answer.Mensaje, c.mensaje);
    }

    auto request = station_report();
    request.Referencia = fixture::kReferenciaActiva;
    request.NIP = fixture::kNIP;
    const auto accepted = *proxy().REDAutorizaConsumo(request);
    EXPECT_TRUE(accepted.Accepted);
    EXPECT_EQ(accepted.Auth, fixture::kPrimerFolio);
    EXPECT_EQ(accepted.Productos, "123");
    EXPECT_EQ(accepted.Identificacion, "ABC-1001");
    // The answer leaves ClienteID at 0 even when the load is authorised.
    EXPECT_EQ(accepted.ClienteID, 0);
    auto context = this->context();
    // The accepted request has stored a pending authorisation: type 1, the card's vehicle 1001,
    // and the pump and kilometres of the request.
    EXPECT_EQ(query_rows(context, "SELECT Tipo, VehiculoID, PosicionCarga, Odometro FROM Autorizacion WHERE "
                                  "AutorizacionID = 1000"),
              std::vector<std::string>{"1|1001|3|5400"});

    // The first request's authorisation is still pending, so the same request again is refused,
    // with the text of status 134.
    const auto again = *proxy().REDAutorizaConsumo(request);
    EXPECT_FALSE(again.Accepted);
    EXPECT_EQ(again.Mensaje, authorization::ObtenMensaje(134));
}

// Deleting is accepted for a key that does not exist as well, and 4444 takes nothing else with it:
// of the three fixture rows just number 1 is gone.
TEST_P(NetworkOperations, REDEliminaAutorizacion) {
    EXPECT_TRUE(proxy().REDEliminaAutorizacion(fixture::kAutorizacionTarjeta)->Accepted);
    EXPECT_TRUE(proxy().REDEliminaAutorizacion(4444)->Accepted);
    auto context = this->context();
    EXPECT_EQ(pending_authorizations(context), kCardPendingGone);
}

// A consumption that cannot be stored leaves no row, no total changed and the authorisation in
// place; an authorisation that is gone stores nothing either.
TEST_P(NetworkOperations, ARecordingThatFailsLeavesNothingHalfDone) {
    auto context = this->context();
    const std::string totals = running_totals(context, fixture::kVehiculoConLimites);
    // The block itself puts a row of series BLOQUEO in the table, so "nothing stored" means that
    // this row stands alone, not that the table is empty. The row is read with a lowercase column
    // name.
    block_next_consumption(context);
    const auto only_the_blocker = [&] {
        const auto stored = stored_consumptions(context);
        return stored.size() == 1 && stored[0].at("serie") == "BLOQUEO";
    };

    // The three operations report the same failure in two ways: REDConsumo has no field for it and
    // answers an empty ticket with sequence 0, while the other two answer Accepted false and a
    // text.
    const auto ticket = *proxy().REDConsumo(1, "CB", kTicket, fixture::kAutorizacionTarjeta, 500, fixture::kMagna);
    EXPECT_EQ(ticket.Secuencia, 0);
    EXPECT_EQ(ticket.Referencia, "");
    const auto answer = *proxy().REDGuardaConsumo(station_report());
    EXPECT_FALSE(answer.Accepted);
    EXPECT_EQ(answer.Mensaje, kIndeterminado);
    const auto network = *proxy().REDGuardaConsumo2(station_report());
    EXPECT_FALSE(network.Accepted);
    EXPECT_EQ(network.Mensaje, kIndeterminado);

    // Checked once after the three attempts: a row, a changed total or a cleared authorisation
    // left by any of them would show here.
    EXPECT_TRUE(only_the_blocker());
    EXPECT_EQ(running_totals(context, fixture::kVehiculoConLimites), totals);
    EXPECT_EQ(pending_authorizations(context), kAllPending);

    // Unknown authorisation.
    EXPECT_EQ(proxy().REDConsumo(1, "CB", kTicket, 4444, 500, fixture::kMagna)->Secuencia, 0);
    auto unknown = station_report();
    unknown.AutorizacionID = 4444;
    EXPECT_EQ(proxy().REDGuardaConsumo(unknown)->Mensaje, kIndeterminado);

    // A product without a price: a remote error, nothing stored.
    testing::unblock_consumptions(context);
    // The block is lifted first, so that the price alone can make the call fail. REDConsumo needs
    // the price to get the quantity from the amount, and with 0 there is none.
    run_sql(context, "UPDATE Producto SET Precio = 0 WHERE ProductoID = 1");
    EXPECT_ANY_THROW(proxy().REDConsumo(1, "CB", kTicket, fixture::kAutorizacionTarjeta, 500, fixture::kMagna));
    EXPECT_TRUE(stored_consumptions(context).empty());
    EXPECT_EQ(running_totals(context, fixture::kVehiculoConLimites), totals);
    EXPECT_EQ(pending_authorizations(context), kAllPending);
}

// Many recordings of one authorisation at once store one consumption and add to the totals once.
TEST_P(NetworkOperations, ParallelRecordingsOfOneAuthorisationStoreOnce) {
    constexpr int kCalls = 20;
    auto context = this->context();
    const std::string totals = running_totals(context, fixture::kVehiculoConLimites);
    std::string totals_after_one;
    // Two rounds over the same authorisation, first with REDConsumo, then with REDGuardaConsumo.
    // The tasks hold guarda by reference, which is sound because the round waits for its calls
    // before it ends.
    for (const bool guarda : {false, true}) {
        std::vector<std::future<bool>> calls;
        for (int i = 0; i < kCalls; ++i)
            calls.push_back(std::async(std::launch::async, [&] {
                // Success is read differently in the two rounds: REDGuardaConsumo says Accepted,
                // while REDConsumo returns the ticket number it was given, or 0 when nothing was
                // stored.
                return on_own_proxy([&](LibraryZelvantas::TServiceZelvantas_Proxy& own) {
                    if (guarda) return own.REDGuardaConsumo(station_report())->Accepted;
                    return own.REDConsumo(1, "CB", kTicket, fixture::kAutorizacionTarjeta, 500, fixture::kMagna)
                               ->Secuencia == kTicket;
                });
            }));
        int stored = 0;
        // get rethrows what a call threw, so the losing calls have to answer a failure and not a
        // remote error.
        for (auto& call : calls) stored += call.get() ? 1 : 0;
        EXPECT_EQ(stored, 1) << (guarda ? "REDGuardaConsumo" : "REDConsumo");
        // The row of the first round stays in the table, so the second round ends with two.
        EXPECT_EQ(stored_consumptions(context).size(), guarda ? 2u : 1u);
        // The first round has used up authorisation 1. Without putting it back, the twenty calls
        // of the second round would find none and the count of successes would be 0.
        if (!guarda) {
            totals_after_one = running_totals(context, fixture::kVehiculoConLimites);
            EXPECT_NE(totals_after_one, totals);
            // The same authorisation again, for the second round.
            run_sql(context, "INSERT INTO Autorizacion (AutorizacionID, Fecha, Importe, PosicionCarga, Referencia, "
                             "EstacionID, VehiculoID, ClienteID, GasolineroID, Tipo) VALUES "
                             "(1, '2026-06-15 10:00:00.000', 500, 3, '0001900000001014', 1, 1014, 100, 9000, 1)");
        }
    }
    // The station's report is dated yesterday: it adds to the shift only, once.
    const auto loads = query_rows(context, "SELECT COUNT(*) FROM Consumo WHERE ConsumoID >= 1000");
    EXPECT_EQ(loads, std::vector<std::string>{"2"});
    EXPECT_EQ(pending_authorizations(context), kCardPendingGone);
}

// A load of vehicle 1014 reported by its card, as REDGuardaConsumo3 takes it.
TConsumo card_load(const char* Tarjeta, int SecuenciaVenta) {
    // Unlike station_report, this load names no authorisation; the card alone identifies the
    // vehicle. The figures agree with each other: 10 x 21.5 = 215.
    TConsumo consumo;
    consumo.SecuenciaVenta = SecuenciaVenta;
    consumo.Serie = "CB";
    consumo.EstacionID = fixture::kEstacionIVA16;
    consumo.Tarjeta = Tarjeta;
    consumo.FechaCarga = to_ole_date(testing::fixture_today());
    consumo.Cantidad = 10;
    consumo.Importe = 215;
    consumo.Precio = 21.5;
    consumo.ProductoID = fixture::kMagna;
    return consumo;
}

// Clearing the vehicle's authorisations is part of the recording by card: when it fails, the call
// fails, nothing is stored and the authorisations stay.
TEST_P(NetworkOperations, ARecordingByCardWhoseAuthorisationsCannotBeClearedRecordsNothing) {
    auto context = this->context();
    // From here on a DELETE on Autorizacion fails, while the other statements of the recording
    // still work.
    testing::inject_failure(context, "DELETE", "Autorizacion");
    const std::string totals = running_totals(context, fixture::kVehiculoConLimites);
    // The failure reaches the client as an exception, not as an answer with Accepted false.
    EXPECT_ANY_THROW(proxy().REDGuardaConsumo3(card_load(fixture::kReferenciaConLimites, 777)));
    EXPECT_TRUE(stored_consumptions(context).empty());
    EXPECT_EQ(running_totals(context, fixture::kVehiculoConLimites), totals);
    EXPECT_EQ(pending_authorizations(context), kAllPending);
}

// Recordings of one vehicle at once, of its pending authorisation (REDGuardaConsumo) and by its
// card (REDGuardaConsumo3, which clears the vehicle's authorisations): every success answered has
// its row, and no row is stored without a success.
TEST_P(NetworkOperations, ParallelRecordingsOfOneVehicleAnswerWhatTheyStored) {
    constexpr int kPairs = 40;
    // With 40 pairs the tickets run from 6000 to 6039 and from 7000 to 7039. They never meet, so a
    // ticket tells which call stored a row.
    constexpr int kFirstReport = 6000, kFirstCardLoad = 7000;
    auto context = this->context();
    // Ticket -> the key of the consumption answered; a failure or a remote error answers none.
    using Answer = std::pair<int, std::optional<int>>;
    std::vector<std::future<Answer>> calls;
    for (int i = 0; i < kPairs; ++i) {
        // The loop number is captured by value, as it changes while the threads run. What is
        // captured by reference outlives them, because the futures are collected before the test
        // ends.
        calls.push_back(std::async(std::launch::async, [&, i]() -> Answer {
            auto report = station_report();
            report.Ticket = kFirstReport + i;
            // The two kinds of call compete for the same vehicle, so a refusal or a remote error
            // is a permitted outcome here. It counts as "nothing stored", which the comparison at
            // the end then verifies.
            try {
                const auto answer = *on_own_proxy([&](auto& own) { return own.REDGuardaConsumo(report); });
                if (answer.Accepted) return {report.Ticket, answer.Auth};
            } catch (const std::exception&) {
            }
            return {report.Ticket, std::nullopt};
        }));
        // A card load needs no pending authorisation, but it clears those of the vehicle. If one
        // comes first, the reports find authorisation 1 gone and are refused, so the number of
        // successes varies from run to run.
        calls.push_back(std::async(std::launch::async, [&, i]() -> Answer {
            const TConsumo consumo = card_load(fixture::kReferenciaConLimites, kFirstCardLoad + i);
            try {
                const auto answer = *on_own_proxy([&](auto& own) { return own.REDGuardaConsumo3(consumo); });
                if (answer.Auth->Accepted) return {consumo.SecuenciaVenta, answer.AuthCode};
            } catch (const std::exception&) {
            }
            return {consumo.SecuenciaVenta, std::nullopt};
        }));
    }
    std::vector<std::string> answered;
    for (auto& call : calls) {
        const Answer answer = call.get();
        if (answer.second) answered.push_back(std::to_string(answer.first) + "|" + std::to_string(*answer.second));
    }
    // Sorted as text such as "6003|1001". This matches the query's order by ticket because the
    // ticket numbers all have four digits; a range reaching 10000 would break it.
    std::sort(answered.begin(), answered.end());
    // Without this, a run in which each call failed would compare two empty lists and pass.
    EXPECT_FALSE(answered.empty());
    // Equality works both ways: a success without its row leaves an entry too many on one side, a
    // row without a success leaves one on the other. The keys are compared too, so an answer
    // naming another call's row fails.
    EXPECT_EQ(query_rows(context, "SELECT SecuenciaVenta, ConsumoID FROM Consumo WHERE ConsumoID >= 1000 "
                                  "ORDER BY SecuenciaVenta"),
              answered);
}

INSTANTIATE_TEST_SUITE_P(Drivers, NetworkOperations, testing::kBothDrivers, testing::driver_case_name);

// With the company debit on, a load of an audited card (purchase form 5) also charges the
// station's company customer (a second row, drawn after the card's). The answer names the card
// customer's row: the station asked about its own customer's load.
class NetworkCompanyDebit : public NetworkOperations {
protected:
    testing::ServerOptions options() const override {
        auto options = NetworkOperations::options();
        // Replaces the function set by NetworkOperations, so ClienteRed is set again beside the
        // debit.
        options.configure = [](runtime::TServerDataModule& module) {
            module.ClienteRed = fixture::kClienteActivo;
            module.DebitoEmpresa = "S";
        };
        return options;
    }
};

TEST_P(NetworkCompanyDebit, REDGuardaConsumoAnswersTheCardCustomersRow) {
    auto report = station_report();
    // The report names another card than authorisation 1 does. The first row still belongs to
    // customer 100 and vehicle 1014, those of the authorisation.
    report.Referencia = fixture::kReferenciaSinCredito;
    const auto answer = *proxy().REDGuardaConsumo(report);
    EXPECT_TRUE(answer.Accepted);

    auto context = this->context();
    const auto stored = stored_consumptions(context);
    // Stops the test before stored[1] is read if the second row is missing.
    ASSERT_EQ(stored.size(), 2u);
    expect_columns(stored[0], {{"ConsumoID", "1000"}, {"ClienteID", "100"}, {"VehiculoID", "1014"}});
    expect_columns(stored[1], {{"ConsumoID", "1001"}, {"ClienteID", "900"}});
    // The company's row, 1001, is the last one stored; answering the latest key would return it in
    // place of the card customer's 1000.
    EXPECT_EQ(answer.Auth, 1000);
}

// The tests of NetworkOperations are not inherited by this suite: with the company debit on, the
// one above is run, once for each driver.
INSTANTIATE_TEST_SUITE_P(Drivers, NetworkCompanyDebit, testing::kBothDrivers, testing::driver_case_name);

// Spaces around the number are ignored, but the rest has to be digits throughout: "1X" gives 0 and
// not the leading 1. An empty text gives 0 as well, so 0 stands for "no usable number". Needs
// neither server nor database, hence a plain TEST.
TEST(NetworkConsumption, ProductsAsNumber) {
    const std::vector<std::pair<std::string, int>> cases = {
        {"123", 123}, {"13", 13}, {" 2 ", 2}, {"", 0}, {"X1", 0}, {"1X", 0}, {"1.5", 0}};
    for (const auto& [text, number] : cases) EXPECT_EQ(products_as_number(text), number) << text;
}

}  // namespace
}  // namespace zelvantas::operations::network
