// The card authorisation over HTTP through the generated proxy, on both databases: the outcomes,
// what is stored, the log, and parallel requests that must not authorise one card twice.
#include "operations/authorization/card_authorization.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "platform/system/error.hpp"

#include "operations/authorization/station_road.hpp"
#include "operations/authorization/status_messages.hpp"
#include "support/operation_test.hpp"
#include "support/own_proxy.hpp"

namespace zelvantas::operations::authorization {
namespace {

namespace fixture = zelvantas::fixture;
using LibraryZelvantas::TAutoriza;
using testing::autoriza;
using testing::query_rows;
using testing::run_sql;

const std::string kBienvenido = "^BIENVENIDO^ ^INICIE SU DESPACHO^ ";
const std::string kEnProceso =
    "^TARJETA EN PROCESO DE CARGA^ESPERE LIBERACION DE SALDO^SALDO RETENIDO^INTENTE MAS TARDE";

// A server that suspends customers with an overdue invoice.
class CardAuthorization : public testing::OperationTest {
protected:
    // Keeps the base fixture's options and adds a hook that switches on
    // SuspendeCreditoFacturaVencida in the server's data module. The suspension text expected for
    // kVehiculoFacturaVencida, and its request logged without an answer line, rest on this flag.
    testing::ServerOptions options() const override {
        auto options = OperationTest::options();
        options.configure = [](runtime::TServerDataModule& module) { module.SuspendeCreditoFacturaVencida = true; };
        return options;
    }

    // The Tipo 1 rows of a vehicle: "Importe|Cantidad|ImporteCantidad|GasolineroID".
    std::vector<std::string> card_rows(int vehiculo) {
        // The this-> is needed: the new variable's name hides the member function within its own
        // initialiser.
        auto context = this->context();
        return query_rows(context, "SELECT Importe, Cantidad, ImporteCantidad, GasolineroID FROM Autorizacion "
                                   "WHERE Tipo = 1 AND VehiculoID = " + std::to_string(vehiculo));
    }
};

// Runs a table of requests against one server and database, in order. The five authorised cases
// come first and take the consecutive numbers 1000 to 1004, so a new authorised case must go after
// them with the next number, and the total at the end must grow with it.
TEST_P(CardAuthorization, OutcomesOfARequest) {
    {
        // A card whose vehicle lost its customer: the reference is known, the card row is not.
        auto context = this->context();
        run_sql(context, "UPDATE Vehiculo SET ClienteID = 999 WHERE VehiculoID = 1022");
        // The reference row is inserted so that the lookup gets past its first step: a reference
        // that is not found answers 103, one that leads to no card row answers 105.
        run_sql(context,
                "INSERT INTO Referencia (VehiculoID, TipoReferenciaID, Referencia) VALUES (1022, 1, 'SIN-CLIENTE')");
    }
    // Builds a request from the vehicle's reference and marks it with AutorizacionID 77 before
    // applying the change. Refusals by the card rules are expected to answer Status 77, the
    // request's own number, while a failed lookup answers its code 103 or 105. The change runs
    // last, so cases that pass vehicle 0 can put in their own reference.
    const auto with = [](int vehiculo, auto change) {
        TAutoriza request = autoriza(fixture::referencia_de(vehiculo));
        request.AutorizacionID = 77;
        change(request);
        return request;
    };
    const auto plain = [](TAutoriza&) {};
    // Sets the three prices to 20 so the stored row is easy to derive: a preset of 500 in money
    // gives 500 / 20 = 25 litres, and a preset of 40 litres gives 40 * 20 = 800.
    const auto price20 = [](TAutoriza& r) { r.Magna = r.Premium = r.Diesel = 20; };
    // An empty unit marks a refusal: Valido must then be false and Cantidad 0. The text is
    // compared with MsnError in both outcomes.
    struct Case {
        const char* name;
        TAutoriza request;
        int status;
        std::string text;
        // Authorised: unit, quantity and the stored row.
        std::string unit = "";
        double cantidad = 0;
        std::string row = "";
    };
    // Where the request has no price the catalogue's is used: Premium at 23.10 gives 10 litres *
    // 23.10 = 231, and the money cap gives 9500 / 23.10 = 411.2554 litres. The Magna and Diesel
    // card is charged at Magna, 10 * 19 = 190. The overdue invoice answers Status 1000 although it
    // is refused, so Status alone does not tell an authorisation from a refusal; Valido does.
    const Case cases[] = {
        {"money preset at 20", with(fixture::kVehiculoActivo, [&](TAutoriza& r) { price20(r); r.PresetMN = 500; }),
         1000, kBienvenido, "I", 500, "500|25|I|9000"},
        {"litre preset at 20", with(fixture::kVehiculoExpiraHoy, [&](TAutoriza& r) { price20(r); r.PresetLT = 40; }),
         1001, kBienvenido, "V", 40, "800|40|V|9000"},
        {"catalogue Premium where the request has none",
         with(fixture::kVehiculoHoraEnBlanco, [](TAutoriza& r) { r.Magna = 20; r.PresetLT = 10; }), 1002, kBienvenido,
         "V", 10, "231|10|V|9000"},
        {"request Magna for a Magna and Diesel card",
         with(fixture::kVehiculoMagnaDiesel, [](TAutoriza& r) { r.Magna = 19; r.PresetLT = 10; }), 1003, kBienvenido,
         "V", 10, "190|10|V|9000"},
        {"overdue balance of exactly 1 does not suspend", with(fixture::kVehiculoSaldoUno, plain), 1004, kBienvenido,
         "I", 9500, "9500|411.2554|I|9000"},
        {"unknown reference", with(0, [](TAutoriza& r) { r.Referencia = fixture::kReferenciaInexistente; }), 103,
         "Tarjeta no activa."},
        {"TRAXO-like reference without TRAXO mode", with(0, [](TAutoriza& r) { r.Referencia = "E123"; }), 103,
         "Tarjeta no activa."},
        {"no card row", with(0, [](TAutoriza& r) { r.Referencia = "SIN-CLIENTE"; }), 105,
         "^E R R O R^ ^TARJETA NO REGISTRADA^ "},
        {"overdue invoice", with(fixture::kVehiculoFacturaVencida, plain), 1000,
         "CREDITO SUSPENDIDO: SE ENCONTRO AL MENOS UNA FACTURA VENCIDA"},
        {"pending authorisation", with(fixture::kVehiculoConLimites, plain), 77, kEnProceso},
        {"card inactive", with(fixture::kVehiculoInactivo, plain), 77, "^E R R O R^ ^TARJETA INACTIVA^ "},
        {"card cancelled", with(fixture::kVehiculoCancelado, plain), 77, "^E R R O R^ ^TARJETA CANCELADA^ "},
        {"card blocked", with(fixture::kVehiculoBloqueado, plain), 77, "^E R R O R^ ^TARJETA BLOQUEADA^ "},
        {"card expired", with(fixture::kVehiculoExpirado, plain), 77, "^E R R O R^ ^TARJETA VENCIDA^ "},
        {"day litres used up", with(fixture::kVehiculoLitrosDia, plain), 77,
         "^E R R O R^LITROS ASIGNADO DIA^A G O T A D O^ "},
        {"month money used up too", with(fixture::kVehiculoImporteMes, plain), 77,
         "^E R R O R^IMPORTE ASIGNADO MES^A G O T A D O^ "},
        {"no loads allowed", with(fixture::kVehiculoSinCargas, plain), 77,
         "^E R R O R^CARGAS ASIGNADAS AL DIA^A G O T A D A S^ "},
        {"product not offered", with(fixture::kVehiculoAroDiagonal, [](TAutoriza& r) { r.SeleccionDeProducto = "4"; }),
         77, "^COMBUSTIBLE NO AUTORIZADO^ ^CONSULTE CON SU ADMINISTRADOR^ "},
        {"odometer missing", with(fixture::kVehiculoOdometro, [](TAutoriza& r) { r.Odometro = -1; }), 77,
         "^E R R O R^FALTA DIGITAR^O D O M E T R O^ "},
        {"wrong PIN", with(fixture::kVehiculoAfectaHistorico, [](TAutoriza& r) { r.NIP = "9999"; }), 77,
         "^E R R O R^ ^NIP INCORRECTO^ "},
        {"wrong security digit", with(fixture::kVehiculoDigito, [](TAutoriza& r) { r.DigitoSeguridad = 3; }), 77,
         "^E R R O R^ ^TARJETA NO REGISTRADA^ "},
        {"no credit", with(fixture::kVehiculoSinCredito, [](TAutoriza& r) {
             r.Referencia = fixture::kReferenciaSinCredito;
         }), 77, "^E R R O R^ ^SALDO INSUFICIENTE^ "},
        {"customer inactive", with(fixture::kVehiculoClienteInactivo, plain), 77, "^E R R O R^ ^CLIENTE INACTIVO^ "},
        {"customer cancelled", with(fixture::kVehiculoClienteCancelado, plain), 77,
         "^E R R O R^ ^CLIENTE CANCELADO^ "},
        {"customer closed", with(fixture::kVehiculoClienteBloqueado, plain), 77,
         "^E R R O R^ ^CLIENTE DADO DE BAJA^ "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = proxy().AutorizaTarjeta(c.request);
        EXPECT_EQ(answer->Status, c.status);
        EXPECT_EQ(answer->MsnError, c.text);
        EXPECT_EQ(answer->Valido, !c.unit.empty());
        EXPECT_EQ(answer->LitrosImporte, c.unit);
        EXPECT_DOUBLE_EQ(answer->Cantidad, c.cantidad);
        // Status doubles as the AutorizacionID of the stored row when the load is authorised. The
        // appended "|1" is Tipo 1, so the first case must read back as "500|25|I|9000|1".
        if (!c.row.empty()) {
            auto context = this->context();
            EXPECT_EQ(query_rows(context, "SELECT Importe, Cantidad, ImporteCantidad, GasolineroID, Tipo FROM "
                                          "Autorizacion WHERE AutorizacionID = " + std::to_string(c.status)),
                      std::vector<std::string>{c.row + "|1"});
        }
    }
    // A refusal stores nothing: the fixture's card authorisation and the five authorised above.
    auto context = this->context();
    EXPECT_EQ(query_rows(context, "SELECT COUNT(*) FROM Autorizacion WHERE Tipo = 1"), std::vector<std::string>{"6"});
}

// An invoice is overdue from the day after its due date, however its date was written (another
// program may leave out the milliseconds or the time).
TEST_P(CardAuthorization, AnInvoiceDueTodayIsNotOverdueWhateverFormItsDateHas) {
    struct Case {
        const char* due;
        bool overdue;
    };
    // The test server's clock stands at 15 June 2026, 10:30, as the log test shows. Midnight of
    // that day is already past, yet must not count as overdue, so the comparison has to be by day.
    // The bare date guards against comparing text: "2026-06-15" sorts before "2026-06-15 00:00:00"
    // and would look earlier than today's midnight.
    const Case cases[] = {
        {"2026-06-14 23:59:59", true},
        {"2026-06-15 00:00:00", false},
        {"2026-06-15", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.due);
        auto context = this->context();
        run_sql(context, std::string("UPDATE Movimiento SET FechaVencimiento = '") + c.due + "' WHERE MovimientoID = 2");
        // Removes what the previous round stored. The second date lets the card through and leaves
        // a pending authorisation, which would make the third round answer kEnProceso. That is not
        // the suspension text either, so the comparison below would pass without the date having
        // been judged.
        run_sql(context, "DELETE FROM Autorizacion WHERE VehiculoID = " + std::to_string(fixture::kVehiculoFacturaVencida));
        const auto answer = proxy().AutorizaTarjeta(autoriza(fixture::referencia_de(fixture::kVehiculoFacturaVencida)));
        EXPECT_EQ(answer->MsnError == "CREDITO SUSPENDIDO: SE ENCONTRO AL MENOS UNA FACTURA VENCIDA", c.overdue)
            << answer->MsnError;
    }
}

TEST_P(CardAuthorization, AnswerOfAnAuthorisedLoad) {
    TAutoriza request = autoriza(fixture::kReferenciaActiva);
    request.SeleccionDeProducto = "12";
    request.PresetLT = 30;
    const auto answer = proxy().AutorizaTarjeta(request);
    ASSERT_TRUE(answer->Valido);
    EXPECT_EQ(answer->Status, fixture::kPrimerFolio);
    EXPECT_EQ(answer->ClienteID, fixture::kClienteActivo);
    EXPECT_EQ(answer->VehiculoID, fixture::kVehiculoActivo);
    EXPECT_EQ(answer->GasolineroID, fixture::kGasolineroID);
    EXPECT_EQ(answer->RazonSocial, "TRANSPORTES ACTIVOS");  // the customer's name
    EXPECT_EQ(answer->RFC, "TAC010101AA1");
    EXPECT_EQ(answer->Nombre, "TRACTO 1001");
    EXPECT_EQ(answer->Identificacion, "ABC-1001");
    EXPECT_EQ(answer->CentroCostos, "CC-01");
    EXPECT_EQ(answer->Clasificacion, "7");
    EXPECT_EQ(answer->Productos, "12");
    // Credit 50000 less unbilled consumptions, movements and coupons.
    EXPECT_DOUBLE_EQ(answer->Saldo, 45392);
    EXPECT_EQ(answer->Mensaje, "^A U T O R I Z A D A^LITROS: 30.00^ MAGNA PREMIUM^ ");
    // The pump and reference of the request are kept with the stored load.
    auto context = this->context();
    EXPECT_EQ(query_rows(context, "SELECT PosicionCarga, Referencia, EstacionID, ClienteID FROM Autorizacion "
                                  "WHERE AutorizacionID = 1000"),
              std::vector<std::string>{"3|0001900000001001|1|100"});
}

// The whole log is compared, so an extra or missing line fails too. The mask keeps the first six
// and last four characters: 0001900000001001 becomes 000190******1001. The request is logged
// before its answer, and lines end in CR LF.
TEST_P(CardAuthorization, LogsRequestAndAnswerWithTheReferenceMasked) {
    proxy().AutorizaTarjeta(autoriza(fixture::kReferenciaActiva));
    TAutoriza vencida = autoriza(fixture::referencia_de(fixture::kVehiculoFacturaVencida));
    vencida.PosicionCarga = 12;
    proxy().AutorizaTarjeta(vencida);
    EXPECT_EQ(testing::authorization_log(server()),
              "15-06-26 10:30:00 -> Peticion Autorizacion - Estacion: 1 | Referencia: 000190******1001 | Bomba: 3\r\n"
              "15-06-26 10:30:00 -> Respuesta Autorizacion - Referencia: 000190******1001 | Codigo: 1000 | "
              "Respuesta: ^BIENVENIDO^ ^INICIE SU DESPACHO^ \r\n"
              // The suspended customer: the request line only.
              "15-06-26 10:30:00 -> Peticion Autorizacion - Estacion: 1 | Referencia: 000190******1021 | "
              "Bomba: 12\r\n");
}

// Fifty requests race for one card. If the server's check for a pending authorisation and the
// storing of the new one could interleave, two requests might both find nothing pending and both
// be authorised.
TEST_P(CardAuthorization, ParallelRequestsForOneCardAuthoriseOnce) {
    constexpr int kRequests = 50;
    std::vector<std::future<LibraryZelvantas::TTarjeta>> answers;
    for (int i = 0; i < kRequests; ++i)
        answers.push_back(std::async(std::launch::async, [this] {
            // Each thread opens its own proxy instead of sharing the fixture's. The answer is
            // returned by value because the proxy is gone once the lambda ends.
            testing::OwnProxy own(server().port());
            return *own.proxy.AutorizaTarjeta(autoriza(fixture::kReferenciaActiva));
        }));
    int authorised = 0, in_progress = 0;
    for (auto& answer : answers) {
        const auto tarjeta = answer.get();
        // A losing request must answer the pending text with Status 0. An answer that fits neither
        // branch is counted nowhere and makes the sum below fall short of 50.
        if (tarjeta.Valido) ++authorised;
        else if (tarjeta.MsnError == kEnProceso && tarjeta.Status == 0) ++in_progress;
    }
    EXPECT_EQ(authorised, 1);
    EXPECT_EQ(in_progress, kRequests - 1);
    EXPECT_EQ(card_rows(fixture::kVehiculoActivo).size(), 1u);
}

// The two requests are for different cards, so guarding a single card is not enough: the
// customer's credit must be checked and reserved as one step. After the first load holds 300 of
// 300, nothing is left for the second.
TEST_P(CardAuthorization, TwoCardsOfACustomerWhoseCreditCoversOneLoad) {
    {
        // A second card for the customer with a credit of 300: each request alone would take it all.
        auto context = this->context();
        // The card is inactive in the fixture, so it needs Estatus 'A' as well as the new
        // customer; otherwise it would be refused for its status and the credit never tested.
        run_sql(context, "UPDATE Vehiculo SET ClienteID = 104, Estatus = 'A' WHERE VehiculoID = 1002");
    }
    const std::string cards[] = {fixture::kReferenciaCreditoBajo, fixture::referencia_de(fixture::kVehiculoInactivo)};
    std::vector<std::future<LibraryZelvantas::TTarjeta>> answers;
    for (const std::string& card : cards)
        answers.push_back(std::async(std::launch::async, [this, card] {
            testing::OwnProxy own(server().port());
            return *own.proxy.AutorizaTarjeta(autoriza(card));
        }));
    std::vector<std::string> outcomes;
    for (auto& answer : answers) {
        const auto tarjeta = answer.get();
        outcomes.push_back(tarjeta.Valido ? "authorised " + std::to_string(tarjeta.Cantidad) : tarjeta.MsnError);
    }
    // Either card may win, so the outcomes are sorted before comparing. The refusal comes first
    // because '^' sorts before 'a'; std::to_string writes 300 with six decimals.
    std::sort(outcomes.begin(), outcomes.end());
    EXPECT_EQ(outcomes, (std::vector<std::string>{"^E R R O R^ ^SALDO INSUFICIENTE^ ", "authorised 300.000000"}));
}

TEST_P(CardAuthorization, PendingRowsAreThoseOfThisServersOwner) {
    // The card belongs to another owner; the authorisation is stored under the server's, and the
    // second request must still find it.
    {
        auto context = this->context();
        run_sql(context, "UPDATE Vehiculo SET GasolineroID = 1234 WHERE VehiculoID = 1001");
    }
    const auto first = proxy().AutorizaTarjeta(autoriza(fixture::kReferenciaActiva));
    EXPECT_TRUE(first->Valido);
    // The answer names the card's owner, 1234, while the stored row further down has the server's,
    // 9000. A search for pending rows by the card's owner would miss it and authorise the card
    // twice.
    EXPECT_EQ(first->GasolineroID, 1234);
    const auto second = proxy().AutorizaTarjeta(autoriza(fixture::kReferenciaActiva));
    EXPECT_FALSE(second->Valido);
    EXPECT_EQ(second->MsnError, kEnProceso);
    EXPECT_EQ(card_rows(fixture::kVehiculoActivo), std::vector<std::string>{"9500|411.2554|I|9000"});
}

TEST_P(CardAuthorization, CouponReservationWithTheCardsNumbersIsNotTheCards) {
    // A coupon of group 104 numbered 1018 reserved for 200: the numbers of the low-credit card.
    {
        auto context = this->context();
        // Tipo 2 marks the coupon; VehiculoID 1018 and ClienteID 104 equal the card's. Without a
        // filter on Tipo, its 200 would count as pending and leave the card 300 - 200 = 100.
        run_sql(context, "INSERT INTO Autorizacion (AutorizacionID, Fecha, Importe, Cantidad, ImporteCantidad, "
                         "PosicionCarga, Referencia, EstacionID, VehiculoID, ClienteID, GasolineroID, Tipo, Odometro) "
                         "VALUES (50, '2026-06-15 10:00:00.000', 200, 0, 'I', 4, '0005900000001018', 1, 1018, 104, "
                         "9000, 2, 0)");
    }
    const auto answer = proxy().AutorizaTarjeta(autoriza(fixture::kReferenciaCreditoBajo));
    ASSERT_TRUE(answer->Valido);
    EXPECT_DOUBLE_EQ(answer->Cantidad, 300);  // the whole credit: the coupon holds none of it

    // Deleting by the same customer and vehicle numbers must remove the card's own row only. The
    // query below finds coupon 50 alone, so the two kinds of row are told apart.
    EXPECT_TRUE(proxy().EliminaAutorizacionVehiculo(fixture::kClienteCreditoBajo, fixture::kVehiculoCreditoBajo,
                                                    fixture::kGasolineroID));
    auto context = this->context();
    EXPECT_EQ(query_rows(context, "SELECT AutorizacionID, Tipo FROM Autorizacion WHERE VehiculoID = 1018"),
              std::vector<std::string>{"50|2"});
}

INSTANTIATE_TEST_SUITE_P(Drivers, CardAuthorization, testing::kBothDrivers, testing::driver_case_name);

// The Verifone query and the balance query judge without storing or logging.
class CardQueries : public testing::OperationTest {};

TEST_P(CardQueries, VerifoneQuery) {
    struct Case {
        const char* name;
        std::int32_t vehiculo;
        std::string referencia;
        int status;
        std::string unit;
        double litres = 0, money = 0;
    };
    // A reference decides even when it fails: an unknown one answers 103 although a vehicle number
    // is given, and the low-credit reference wins over an inactive vehicle. The number counts when
    // the reference is empty. Unlike an authorisation, the answer gives both units, such as 300 in
    // money and 300 / 23.10 = 12.987 litres.
    const Case cases[] = {
        // No PIN, digit or odometer is checked; the caps are 900 litres and 9000 money.
        {"plain card, capped in money", 0, fixture::kReferenciaActiva, 0, "I", 9000 / 23.10, 9000},
        {"by vehicle number", fixture::kVehiculoDigito, "", 0, "I", 9000 / 23.10, 9000},
        {"odometer card", fixture::kVehiculoOdometro, "", 0, "I", 9000 / 23.10, 9000},
        {"low credit", 0, fixture::kReferenciaCreditoBajo, 0, "I", 300 / 23.10, 300},
        {"the reference wins over the number", fixture::kVehiculoInactivo, fixture::kReferenciaCreditoBajo, 0, "I",
         300 / 23.10, 300},
        {"pending authorisation", fixture::kVehiculoConLimites, "", 134, ""},
        {"card expired", fixture::kVehiculoExpirado, "", 132, ""},
        {"unknown reference", fixture::kVehiculoActivo, fixture::kReferenciaInexistente, 103, ""},
        {"unknown vehicle", fixture::kVehiculoInexistente, "", 103, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = proxy().DatosVerifone(c.vehiculo, c.referencia);
        EXPECT_EQ(answer->StatusID, c.status);
        EXPECT_EQ(answer->Autorizada, c.status == 0);
        EXPECT_EQ(answer->Mensaje, ObtenMensaje(c.status));
        EXPECT_EQ(answer->VolumenImporte, c.unit);
        EXPECT_NEAR(answer->AutorizacionLT, c.litres, 1e-9);
        EXPECT_NEAR(answer->AutorizacionMN, c.money, 1e-9);
    }
    const auto datos = proxy().DatosVerifone(fixture::kVehiculoActivo, "");
    EXPECT_EQ(datos->ClienteID, fixture::kClienteActivo);
    EXPECT_EQ(datos->Nombre, "TRANSPORTES ACTIVOS");
    EXPECT_EQ(datos->RFC, "TAC010101AA1");
    EXPECT_EQ(datos->NIP, 1234);
    EXPECT_EQ(datos->Usuario, "TRACTO 1001");
    EXPECT_EQ(datos->Referencia, fixture::kReferenciaActiva);  // type 1 first
    EXPECT_EQ(datos->KMS, fixture::kKilometrajeUltimaCarga);   // the latest fuel load

    auto context = this->context();
    EXPECT_EQ(query_rows(context, "SELECT COUNT(*) FROM Autorizacion"), std::vector<std::string>{"3"});
    EXPECT_EQ(testing::authorization_log(server()), "");
}

// NIP is answered as a number, so a stored PIN with letters cannot be returned. The call has to
// fail, and the error text must not quote the PIN.
TEST_P(CardQueries, VerifonePinThatIsNoNumberFailsWithoutShowingIt) {
    {
        auto context = this->context();
        run_sql(context, "UPDATE Vehiculo SET NIP = 'X7Q9' WHERE VehiculoID = 1001");
    }
    try {
        proxy().DatosVerifone(fixture::kVehiculoActivo, "");
        FAIL() << "no error";
    } catch (const Error& error) {
        EXPECT_EQ(std::string(error.what()).find("X7Q9"), std::string::npos) << error.what();
    }
}

TEST_P(CardQueries, BalanceOfACustomerAndVehicle) {
    struct Case {
        std::int32_t cliente, vehiculo;
        double saldo_cliente, saldo_vehiculo;
    };
    // The vehicle's balance is what it could load now, expressed in money: bounded by the cap
    // 9999, by the customer's credit of 300, or by its own used-up limit while the customer still
    // has 45392. An unknown customer gives 0 for both, even with an existing vehicle.
    const Case cases[] = {
        {fixture::kClienteAfectaHistorico, fixture::kVehiculoAfectaHistorico, 20000, 9999},  // the money cap
        {fixture::kClienteCreditoBajo, fixture::kVehiculoCreditoBajo, 300, 300},
        {fixture::kClienteInexistente, fixture::kVehiculoActivo, 0, 0},
        // Month money 5000 of 5000 used: nothing left to load.
        {fixture::kClienteActivo, fixture::kVehiculoImporteMes, 45392, 0},
    };
    auto context = this->context();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cliente);
        const auto saldo = ConsultaSaldo(context, c.cliente, c.vehiculo);
        EXPECT_DOUBLE_EQ(saldo.SaldoCliente, c.saldo_cliente);
        EXPECT_DOUBLE_EQ(saldo.SaldoVehiculo, c.saldo_vehiculo);
        EXPECT_EQ(saldo.SaldoTipo, 0);
    }
}

// Litres bind for the three callers: 900 for the Verifone query, 999 for the balance and 700 for
// the authorisation. The money caps do not cut a quantity that is held in litres: 900 * 23.10 =
// 20790 is answered although the query's money cap is 9000.
TEST_P(CardQueries, LitreCapOfEachCaller) {
    // 1000 litres a day and nothing else bounds the card: each caller's own cap decides.
    auto context = this->context();
    run_sql(context, "UPDATE Vehiculo SET LimiteLTDia = 1000 WHERE VehiculoID = 1016");
    const auto verifone = proxy().DatosVerifone(fixture::kVehiculoAroDiagonal, "");
    EXPECT_EQ(verifone->VolumenImporte, "V");
    EXPECT_DOUBLE_EQ(verifone->AutorizacionLT, 900);
    EXPECT_NEAR(verifone->AutorizacionMN, 900 * 23.10, 1e-9);

    const auto saldo = ConsultaSaldo(context, fixture::kClienteActivo, fixture::kVehiculoAroDiagonal);
    EXPECT_NEAR(saldo.SaldoVehiculo, 999 * 22.80, 1e-9);  // in money at Diesel's price

    // Comes last because it stores a pending authorisation, which the Verifone query takes into
    // account. The row holds 700 * 23.10 = 16170 in money.
    const auto tarjeta = proxy().AutorizaTarjeta(autoriza(fixture::referencia_de(fixture::kVehiculoAroDiagonal)));
    EXPECT_EQ(tarjeta->LitrosImporte, "V");
    EXPECT_DOUBLE_EQ(tarjeta->Cantidad, 700);
    EXPECT_EQ(query_rows(context, "SELECT Importe, Cantidad FROM Autorizacion WHERE VehiculoID = 1016"),
              std::vector<std::string>{"16170|700"});
}

INSTANTIATE_TEST_SUITE_P(Drivers, CardQueries, testing::kBothDrivers, testing::driver_case_name);

}  // namespace
}  // namespace zelvantas::operations::authorization
