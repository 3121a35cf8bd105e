// The TRAXO authorisation against a stand-in of the TRAXO service, reached through the card
// authorisation and the vehicle query over HTTP, on both databases. The connector's waits run in
// virtual time.
#include "operations/authorization/traxo_authorization.hpp"

#include <gtest/gtest.h>

#include <future>

#include "operations/authorization/station_road.hpp"
#include "standins/traxo_standin.hpp"
#include "support/eventually.hpp"
#include "support/operation_test.hpp"
#include "support/own_proxy.hpp"
#include "support/test_poll_clock.hpp"

namespace zelvantas::operations::authorization {
namespace {

namespace fixture = zelvantas::fixture;
using LibraryTRAXO::TRAXO_TRespuestaGenerica;
using LibraryZelvantas::TTarjeta;
using testing::Behaviour;
using testing::query_rows;
using testing::run_sql;
using testing::TestPollClock;

constexpr auto kAnswers = std::chrono::seconds(30);  // how long a pause lets an answer settle
// Passed to the test clock as its settle time when the service hangs, as there is no answer to
// wait for.
constexpr auto kHangs = std::chrono::milliseconds(0);
// The number of pauses one unanswered call makes before it gives up; the hung test multiplies it
// by the calls that waited.
constexpr int kPollsOfTheDeadline = 45;
const std::string kBienvenido = "^BIENVENIDO^ ^INICIE SU DESPACHO^ ";

remoting::Nested<TRAXO_TRespuestaGenerica> respuesta(bool accepted, const std::string& mensaje, double saldo,
                                                     int cliente) {
    TRAXO_TRespuestaGenerica r;
    r.Auth->Accepted = accepted;
    r.Auth->Mensaje = mensaje;
    r.Saldo = saldo;
    r.ClienteID = cliente;
    return r;
}

class TraxoAuthorization : public testing::OperationTest {
protected:
    explicit TraxoAuthorization(std::chrono::milliseconds settle = kAnswers, int max_waiting = 16)
        : clock_(std::make_shared<TestPollClock>(settle)), max_waiting_(max_waiting) {}

    testing::ServerOptions options() const override {
        auto options = OperationTest::options();
        options.configure = [](runtime::TServerDataModule& module) { module.ModTRAXO = true; };
        // The lambda keeps a pointer to the fixture and reads the port, clock and limit when it
        // runs, so these members must be set by then and the fixture must outlive it.
        options.prepare = [this](runtime::ServerEnvironment& environment) {
            environment.siblings.traxo.port = standin_.port();
            // Test and server share this one clock object, which lets a test hold the connector's
            // waits and count its pauses.
            environment.siblings.traxo.poll_clock = clock_;
            environment.siblings.traxo.max_waiting = max_waiting_;
        };
        return options;
    }

    TTarjeta autoriza(const std::string& referencia) {
        auto request = testing::autoriza(referencia);
        // The key sent by the station is not the one stored: authorised requests end up under 1000
        // and up, never under 77.
        request.AutorizacionID = 77;
        request.EstacionID = fixture::kEstacionIVA8;
        request.Odometro = 5100;
        return *proxy().AutorizaTarjeta(request);
    }

    // Reading the next key also uses it up, so a test calls this once, after the requests whose
    // key use it checks.
    std::int32_t next_authorization_key() { return proxy().Folio("AutorizacionID", ""); }

    testing::TraxoStandIn standin_;
    std::shared_ptr<TestPollClock> clock_;
    int max_waiting_;
};

TEST_P(TraxoAuthorization, CodesAndTexts) {
    {
        // Customer 104's only vehicle made inactive.
        auto context = this->context();
        // The block ends the context before the requests start. Without this update the last case
        // would not reach the vehicle check and its status 3.
        run_sql(context, "UPDATE Vehiculo SET Estatus = 'I' WHERE VehiculoID = 1018");
    }
    // The cases follow the order of the checks: the service's verdict, the balance, the customer's
    // existence, the customer's state, then the vehicle. A balance of 3 with an inactive customer
    // therefore gives 4 and not 2.
    const struct {
        const char* name;
        remoting::Nested<TRAXO_TRespuestaGenerica> answer;
        int status;
        std::string text;
    } cases[] = {
        {"refused with a text", respuesta(false, "RFID NO VALIDO", 0, 0), 5, "RFID NO VALIDO"},
        {"refused without one", respuesta(false, "", 0, 0), 5, "Checksum no valido."},
        {"balance below 8", respuesta(true, "", 5, fixture::kClienteActivo), 4, "ERROR: SALDO INSUFICIENTE"},
        {"the balance is judged before the customer", respuesta(true, "", 3, fixture::kClienteInactivo), 4,
         "ERROR: SALDO INSUFICIENTE"},
        {"customer unknown", respuesta(true, "", 100, fixture::kClienteInexistente), 1,
         "ERROR: CLIENTE ASIGNADO NO EXISTE"},
        {"customer inactive", respuesta(true, "", 100, fixture::kClienteInactivo), 2,
         "ERROR: EL CLIENTE NO SE ENCUENTRA ACTIVO"},
        {"vehicle inactive", respuesta(true, "", 100, fixture::kClienteCreditoBajo), 3,
         "ERROR: EL VEHICULO NO SE ENCUENTRA ACTIVO"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        standin_.set_answer(c.answer);
        const TTarjeta answer = autoriza("E123");
        EXPECT_EQ(answer.Status, c.status);
        EXPECT_EQ(answer.MsnError, c.text);
        EXPECT_FALSE(answer.Valido);
    }
    const auto consultas = standin_.consultas();
    // One query per case shows that the service was asked each time, including for requests
    // refused later by the server's own checks. The size is asserted first because back() needs an
    // element.
    ASSERT_EQ(consultas.size(), std::size(cases));
    EXPECT_EQ(consultas.back().RFID, "E123");
    EXPECT_EQ(consultas.back().EstacionID, fixture::kEstacionIVA8);
    EXPECT_EQ(next_authorization_key(), fixture::kPrimerFolio);  // no key drawn for a refusal
}

TEST_P(TraxoAuthorization, AuthorisedWithTheBalance) {
    const struct {
        double saldo;
        std::string referencia;
    } cases[] = {{750.5, "E123"}, {8, "C55"}, {0, "XE"}};  // a balance of 0 passes as well
    for (const auto& c : cases) {
        SCOPED_TRACE(c.referencia);
        standin_.set_answer(respuesta(true, "", c.saldo, fixture::kClienteActivo));
        const TTarjeta answer = autoriza(c.referencia);
        EXPECT_TRUE(answer.Valido);
        // A plain card authorisation returns its new key in Status; here the key shows only in the
        // stored row.
        EXPECT_EQ(answer.Status, 0);  // not the key
        EXPECT_EQ(answer.MsnError, kBienvenido);
        // The service's balance comes back in both fields and is stored as Importe, for example
        // 750.5 in row 1000.
        EXPECT_DOUBLE_EQ(answer.Cantidad, c.saldo);
        EXPECT_DOUBLE_EQ(answer.Saldo, c.saldo);
        EXPECT_EQ(answer.LitrosImporte, "I");
        EXPECT_EQ(answer.Productos, "123");
        EXPECT_EQ(answer.CentroCostos, "TRAXO");
        EXPECT_EQ(answer.ClienteID, fixture::kClienteActivo);
        EXPECT_EQ(answer.VehiculoID, fixture::kVehiculoActivo);  // the customer's first vehicle
        EXPECT_EQ(answer.RazonSocial, "TRANSPORTES ACTIVOS");
        EXPECT_EQ(answer.Nombre, "TRACTO 1001");
        EXPECT_EQ(answer.Identificacion, "ABC-1001");
        EXPECT_EQ(answer.Clasificacion, "7");
    }
    auto context = this->context();
    // The lower bound on the key leaves out the TRAXO row that the fixture already holds. The
    // three new rows have consecutive keys, so each authorisation drew exactly one, and the
    // balance of 8 reads "8" because query_rows shortens decimals.
    EXPECT_EQ(query_rows(context, "SELECT AutorizacionID, Referencia, EstacionID, VehiculoID, ClienteID, GasolineroID, "
                                  "Importe, Odometro, PosicionCarga FROM Autorizacion WHERE Tipo = 10 "
                                  "AND AutorizacionID >= 1000 ORDER BY AutorizacionID"),
              (std::vector<std::string>{"1000|E123|2|1001|100|9000|750.5|5100|3", "1001|C55|2|1001|100|9000|8|5100|3",
                                        "1002|XE|2|1001|100|9000|0|5100|3"}));
    // Both lines logged, with the text of status 0.
    EXPECT_NE(testing::authorization_log(server()).find(
                  "Respuesta Autorizacion - Referencia: C55 | Codigo: 0 | Respuesta: " + kBienvenido + "\r\n"),
              std::string::npos);
}

TEST_P(TraxoAuthorization, LowerCaseReferencesNeverReachTheService) {
    standin_.set_answer(respuesta(true, "", 500, fixture::kClienteActivo));
    // Capital X alone is not enough: XE goes to the service in the test above, whereas X77 is
    // treated as an ordinary card and ends with 103.
    for (const char* referencia : {"e123", "c55", "X77"}) {
        const TTarjeta answer = autoriza(referencia);
        EXPECT_EQ(answer.Status, 103) << referencia;
        EXPECT_EQ(answer.MsnError, "Tarjeta no activa.") << referencia;
    }
    EXPECT_EQ(proxy().DatosVehiculo2(0, "e900")->ClienteID, 0);
    EXPECT_TRUE(standin_.consultas().empty());
}

TEST_P(TraxoAuthorization, VehicleQueryOfATraxoReference) {
    standin_.set_answer(respuesta(true, "", 750, fixture::kClienteActivo));
    const auto datos = proxy().DatosVehiculo2(0, "E900");
    EXPECT_EQ(datos->ClienteID, fixture::kClienteActivo);
    // The balance is returned as the daily money limit; the daily litre limit and the vehicle
    // number stay 0.
    EXPECT_DOUBLE_EQ(datos->LimiteMNDia, 750);
    EXPECT_EQ(datos->ClienteNombre, "TRAXO");
    EXPECT_EQ(datos->VehiculoNombre, "TRAXO");
    EXPECT_EQ(datos->VehiculoDepartamento, "TRAXO");
    EXPECT_EQ(datos->VehiculoIdentificacion, "TRAXO");
    EXPECT_EQ(datos->Referencia, "E900");
    EXPECT_TRUE(datos->SolicitaOdometro);
    EXPECT_EQ(datos->VehiculoID, 0);
    EXPECT_DOUBLE_EQ(datos->LimiteLTDia, 0);
    ASSERT_EQ(standin_.consultas().size(), 1u);
    // The vehicle query takes no station from its caller, so the server sends this fixed number
    // instead.
    EXPECT_EQ(standin_.consultas()[0].EstacionID, 5253);

    // Refused: the customer stays 0.
    standin_.set_answer(respuesta(false, "NO", 0, fixture::kClienteActivo));
    // The refusal names an active customer on purpose: a 0 here proves that the customer is taken
    // over only when the service accepts.
    EXPECT_EQ(proxy().DatosVehiculo2(0, "E901")->ClienteID, 0);
}

INSTANTIATE_TEST_SUITE_P(Drivers, TraxoAuthorization, testing::kBothDrivers, testing::driver_case_name);

// A TRAXO service that never answers: each call that asks waits the connector's whole deadline
// (45 polls of virtual time) and answers 5; at most 12 wait at once, the others are answered at
// once; no key is drawn, and the server goes on serving the other calls meanwhile.
class HungTraxoService : public TraxoAuthorization {
protected:
    HungTraxoService() : TraxoAuthorization(kHangs, kWaiting) {}
    void SetUp() override {
        TraxoAuthorization::SetUp();
        // A skip in the base SetUp returns from that function only, so without this check the
        // derived one would carry on in a skipped test.
        if (IsSkipped()) return;
        standin_.script({.behaviour = Behaviour::hang});
    }
    static constexpr int kWaiting = 12;  // more than the pool's 10 connections
};

TEST_P(HungTraxoService, WaitsLeaveConnectionsWorkersAndKeysToOtherCalls) {
    // The waits are held at their first poll until the other calls were served. In all there are
    // more calls than the test server's 16 worker threads.
    clock_->close_gate();
    // With 12 calls allowed to wait, 88 of the 100 must be turned away without waiting.
    constexpr int kCalls = 100;
    std::vector<std::future<TTarjeta>> answers;
    for (int i = 0; i < kCalls; ++i)
        answers.push_back(std::async(std::launch::async, [this] {
            // A proxy per thread keeps the calls independent, so one held at the gate does not
            // block the others on the client side.
            testing::OwnProxy own(server().port());
            return *own.proxy.AutorizaTarjeta(testing::autoriza("E123"));
        }));
    // Nothing is counted until all 12 places are taken; from here on the held calls cannot finish
    // before the gate opens.
    ASSERT_TRUE(clock_->wait_at_gate(kWaiting));
    // Polls the futures with a zero timeout and leaves their results in place, because get() may
    // be called only once on each.
    const auto ready = [&] {
        int count = 0;
        for (auto& answer : answers)
            if (answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready) ++count;
        return count;
    };
    EXPECT_TRUE(testing::eventually([&] { return ready() >= kCalls - kWaiting; }));
    // The wait above accepts 88 or more; this rules out that a held call was answered too.
    EXPECT_EQ(ready(), kCalls - kWaiting);

    // Meanwhile the database and the card authorisation serve as usual.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(proxy().Folio("Prueba", ""), i + 1);
    // Status is the key of an ordinary card authorisation. Getting the first one shows that the 88
    // refused calls drew none.
    EXPECT_EQ(proxy().AutorizaTarjeta(testing::autoriza(fixture::kReferenciaActiva))->Status, fixture::kPrimerFolio);

    clock_->open_gate();
    int refused = 0;
    for (auto& answer : answers) {
        const TTarjeta tarjeta = answer.get();
        // Calls turned away at once and calls that ran into the deadline get the same answer, so
        // one check serves all 100.
        if (tarjeta.Status == 5 && tarjeta.MsnError == "Checksum no valido." && !tarjeta.Valido) ++refused;
    }
    EXPECT_EQ(refused, kCalls);
    // 12 calls with 45 pauses each make 540; a call turned away adds none.
    EXPECT_EQ(clock_->pauses(), kWaiting * kPollsOfTheDeadline);
    // One key is gone, the one drawn by the ordinary card above.
    EXPECT_EQ(next_authorization_key(), fixture::kPrimerFolio + 1);
}

// A stop with no grace ends a call waiting for the hung service at its next poll, not at the
// connector's deadline.
class StopWhileTraxoHangs : public HungTraxoService {
protected:
    testing::ServerOptions options() const override {
        testing::ServerOptions options = HungTraxoService::options();
        options.prepare = [prepare = options.prepare](runtime::ServerEnvironment& environment) {
            prepare(environment);
            environment.stop_grace = std::chrono::milliseconds(0);
        };
        return options;
    }
};

TEST_P(StopWhileTraxoHangs, EndsTheWaitAtItsNextPoll) {
    // The order matters: the call must be held at its first poll, and the stop must have been
    // requested, before the gate opens. Opened sooner, the call could go on to further polls and
    // the pause count would no longer be 1.
    clock_->close_gate();
    // Only the end of the call matters, so its answer is dropped; an exception from the stopping
    // server would stay in the future.
    auto waiting = std::async(std::launch::async, [this] {
        testing::OwnProxy own(server().port());
        own.proxy.AutorizaTarjeta(testing::autoriza("E123"));
    });
    ASSERT_TRUE(clock_->wait_at_gate(1));
    auto stopping = std::async(std::launch::async, [this] { stop_server(); });
    ASSERT_TRUE(testing::eventually([&] { return server().environment().stopping->stop_requested(); }));
    clock_->open_gate();
    EXPECT_EQ(waiting.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(stopping.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    // One pause instead of 45 shows that the stop ended the wait, not the deadline.
    EXPECT_EQ(clock_->pauses(), 1);
}

// Each fixture class is a suite of its own, so the derived ones need their own instantiation and
// do not repeat the tests of their base.
INSTANTIATE_TEST_SUITE_P(Drivers, HungTraxoService, testing::kBothDrivers, testing::driver_case_name);
INSTANTIATE_TEST_SUITE_P(Drivers, StopWhileTraxoHangs, testing::kBothDrivers, testing::driver_case_name);

}  // namespace
}  // namespace zelvantas::operations::authorization
