// The TRAXO consumption operations over HTTP on both databases, against a stand-in of the TRAXO
// service whose waits run in virtual time: what is stored, what is reported and when, the folio
// stored on the consumption, and the log of REDGuardaConsumoTRAXO.
#include "operations/traxo/traxo_consumption.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>

#include "operations/consumption/consumption_recording.hpp"
#include "operations/coupons/ticket_batches.hpp"
#include "operations/network/network_recording.hpp"
#include "platform/remoting/http_client_channel.hpp"
#include "standins/traxo_standin.hpp"
#include "support/injected_failure.hpp"
#include "support/own_proxy.hpp"
#include "support/station_load.hpp"
#include "support/test_poll_clock.hpp"

namespace zelvantas::operations::traxo {
namespace {

namespace fixture = zelvantas::fixture;
using LibraryTRAXO::TRAXO_TRespuestaGenerica;
using LibraryZelvantas::TConsumo;
using testing::Behaviour;
using testing::block_next_consumption;
using testing::expect_columns;
using testing::pending_authorizations;
using testing::query_rows;
using testing::run_sql;
using testing::running_totals;
using testing::stored_consumptions;
using testing::TestPollClock;

constexpr auto kAnswers = std::chrono::seconds(30);  // how long a pause lets an answer settle
constexpr auto kHangs = std::chrono::milliseconds(0);
constexpr int kFolio = 4455;
constexpr int kSecuencia = 900;
const CivilTime kNow{2026, 9, 12, 8, 15, 30, 347};

remoting::Nested<TRAXO_TRespuestaGenerica> respuesta(bool accepted, int codigo, int folio) {
    TRAXO_TRespuestaGenerica r;
    r.Auth->Accepted = accepted;
    r.Auth->Codigo = codigo;
    r.Folio = folio;
    return r;
}

// A load of reference E77 (the fixture's TRAXO authorisation at station 1) by vehicle 1001,
// without an odometer.
TConsumo traxo_load(const std::string& tarjeta = fixture::kReferenciaTRAXO) {
    TConsumo consumo = testing::station_load(kSecuencia, "CB", 5, kNow);
    consumo.Tarjeta = tarjeta;
    consumo.GasolineroID = fixture::kGasolineroID;
    return consumo;
}

// No loads of the test's own, and the fixture's TRAXO authorisation (E77 at station 1, pump 5)
// back in place.
void start_over(runtime::CallContext& context) {
    run_sql(context, "DELETE FROM Consumo WHERE ConsumoID >= 1000");
    run_sql(context, "DELETE FROM Autorizacion WHERE AutorizacionID = 3");
    run_sql(context, "INSERT INTO Autorizacion (AutorizacionID, Fecha, Importe, PosicionCarga, Referencia, "
                     "EstacionID, VehiculoID, ClienteID, GasolineroID, Tipo) VALUES "
                     "(3, '2026-06-15 10:10:00.000', 800, 5, 'E77', 1, 1001, 100, 9000, 10)");
}

class TraxoConsumption : public testing::OperationTest {
protected:
    explicit TraxoConsumption(std::chrono::milliseconds settle = kAnswers)
        : clock_(std::make_shared<TestPollClock>(settle)) {}

    testing::ServerOptions options() const override {
        auto options = OperationTest::options();
        options.clock = std::make_shared<testing::FixedClock>(kNow);
        options.configure = [](runtime::TServerDataModule& module) { module.ModTRAXO = true; };
        options.prepare = [this](runtime::ServerEnvironment& environment) {
            environment.siblings.traxo.port = standin_.port();
            environment.siblings.traxo.poll_clock = clock_;
        };
        return options;
    }

    std::string traxo_log() const { return testing::read_text(server().home().file(kTRAXOLog)); }
    std::string home_file(const char* name) const { return testing::read_text(server().home().file(name)); }

    testing::TraxoStandIn standin_;
    std::shared_ptr<TestPollClock> clock_;
};

TEST_P(TraxoConsumption, TarjetaConsumoRecordsThenReportsATraxoLoad) {
    struct Case {
        bool accepted;
        int stored_auth_code;
    };
    for (const Case c : {Case{true, kFolio}, Case{false, 0}}) {
        auto context = this->context();
        start_over(context);
        const std::string totals = running_totals(context, fixture::kVehiculoActivo);
        const std::size_t reports = standin_.consumos().size();
        standin_.set_answer(respuesta(c.accepted, 0, kFolio));

        EXPECT_TRUE(proxy().TarjetaConsumo("x", traxo_load()));

        const auto stored = stored_consumptions(context);
        ASSERT_EQ(stored.size(), 1u);
        // The odometer goes to the service only; the stored load keeps its 0.
        expect_columns(stored[0], {{"Tarjeta", "E77"},
                                   {"Kilometraje", "0"},
                                   {"SecuenciaVenta", "900"},
                                   {"AuthCode", std::to_string(c.stored_auth_code)}});
        const auto sent = standin_.consumos();
        ASSERT_EQ(sent.size(), reports + 1);
        EXPECT_EQ(sent.back().RFID, "E77");
        EXPECT_EQ(sent.back().Odometro, 120926347);
        EXPECT_EQ(sent.back().TramaID, kSecuencia);
        EXPECT_EQ(pending_authorizations(context), (std::vector<std::string>{"1", "2"}));
        EXPECT_EQ(running_totals(context, fixture::kVehiculoActivo), totals);
    }
}

// A batch of tickets holding a TRAXO load: each ticket is recorded in a transaction of its own,
// the TRAXO load is reported once that transaction committed, and the ticket after it is recorded
// too. The same batch sent again records and reports nothing more.
TEST_P(TraxoConsumption, ABatchRecordsAndReportsItsTraxoLoadOnce) {
    standin_.set_answer(respuesta(true, 0, kFolio));
    LibraryZelvantas::aConsumo batch;
    batch.push_back(traxo_load());
    auto card = traxo_load(fixture::kReferenciaActiva);
    card.SecuenciaVenta = kSecuencia + 1;
    batch.push_back(card);
    for (const char* round : {"first", "resent"}) {
        EXPECT_TRUE(proxy().AgregaSecuencias(batch)) << round;
        auto context = this->context();
        const auto stored = stored_consumptions(context);
        ASSERT_EQ(stored.size(), 2u) << round;
        expect_columns(stored[0], {{"Tarjeta", "E77"}, {"SecuenciaVenta", "900"}, {"AuthCode", "4455"}});
        expect_columns(stored[1], {{"Tarjeta", fixture::kReferenciaActiva}, {"SecuenciaVenta", "901"}});
        ASSERT_EQ(standin_.consumos().size(), 1u) << round;
        EXPECT_EQ(standin_.consumos()[0].RFID, "E77");
        EXPECT_EQ(pending_authorizations(context), (std::vector<std::string>{"1", "2"})) << round;
    }
}

// The TRAXO service not running: the first report of a batch fails at its first poll and leaves
// its line; the batch asks the service no more, and its next TRAXO load is recorded without a
// folio, with its line.
TEST_P(TraxoConsumption, ABatchStopsAskingATraxoServiceThatIsNotRunning) {
    standin_.stop();
    auto context = this->context();
    run_sql(context, "INSERT INTO Autorizacion (AutorizacionID, Fecha, Importe, PosicionCarga, Referencia, "
                     "EstacionID, VehiculoID, ClienteID, GasolineroID, Tipo) VALUES "
                     "(4, '2026-06-15 10:12:00.000', 800, 6, 'E88', 1, 1014, 100, 9000, 10)");
    LibraryZelvantas::aConsumo batch;
    batch.push_back(traxo_load());
    TConsumo second = traxo_load("E88");
    second.SecuenciaVenta = kSecuencia + 1;
    second.VehiculoID = fixture::kVehiculoConLimites;
    batch.push_back(second);

    EXPECT_TRUE(proxy().AgregaSecuencias(batch));
    const auto stored = stored_consumptions(context);
    ASSERT_EQ(stored.size(), 2u);
    for (const auto& row : stored) EXPECT_EQ(row.at("authcode"), "0");
    EXPECT_EQ(clock_->pauses(), 1);  // the first report's one poll; the second asked nothing
    EXPECT_EQ(traxo_log(), "12-09-26 08:15:30 - > [SinRespuesta] Referencia: E77 | EstacionID: 1 | TramaID: 900\r\n"
                           "12-09-26 08:15:30 - > [NoReportado] Referencia: E88 | EstacionID: 1 | TramaID: 901\r\n");
}

TEST(TraxoOdometer, DayMonthYearAndMillisecondsRunTogether) {
    EXPECT_EQ(odometer_from_time({2026, 9, 12, 8, 15, 30, 347}), 120926347);
    EXPECT_EQ(odometer_from_time({2026, 9, 1, 8, 15, 30, 347}), 10926347);
    EXPECT_EQ(odometer_from_time({2030, 12, 31, 23, 59, 59, 5}), 311230005);
}

// Loads that are not TRAXO loads never reach the service: without a Tipo 10 row at that station,
// a lower-case reference. They take the ordinary path, with the running totals and the vehicle's
// authorisations cleared, unless the Tarjeta argument is empty.
TEST_P(TraxoConsumption, OrdinaryPath) {
    struct Case {
        std::string name, argumento, tarjeta;
        int estacion;
        bool totals_and_clear;
    };
    const std::vector<Case> cases = {
        {"E77 at a station without its authorisation", "x", "E77", fixture::kEstacionIVA8, true},
        {"lower-case reference", "x", "e77", fixture::kEstacionIVA16, true},
        {"empty Tarjeta argument", "", fixture::kReferenciaActiva, fixture::kEstacionIVA16, false},
    };
    for (const auto& c : cases) {
        auto context = this->context();
        start_over(context);
        const std::string totals = running_totals(context, fixture::kVehiculoActivo);
        auto consumo = traxo_load(c.tarjeta);
        consumo.EstacionID = c.estacion;
        EXPECT_TRUE(proxy().TarjetaConsumo(c.argumento, consumo)) << c.name;
        const auto stored = stored_consumptions(context);
        ASSERT_EQ(stored.size(), 1u) << c.name;
        expect_columns(stored[0], {{"VehiculoID", "1001"}, {"AuthCode", "0"}, {"Kilometraje", "0"}});
        EXPECT_EQ(running_totals(context, fixture::kVehiculoActivo) != totals, c.totals_and_clear) << c.name;
        EXPECT_EQ(pending_authorizations(context).size(), c.totals_and_clear ? 2u : 3u) << c.name;
    }
    EXPECT_TRUE(standin_.consumos().empty());
}

// A load that cannot be stored: false or not accepted, nothing written, cleared or reported.
TEST_P(TraxoConsumption, ALoadThatCannotBeStoredIsNotReported) {
    auto context = this->context();
    block_next_consumption(context);
    EXPECT_FALSE(proxy().TarjetaConsumo("x", traxo_load()));
    EXPECT_FALSE(proxy().TarjetaConsumo("x", traxo_load(fixture::kReferenciaActiva)));
    const auto answer = *proxy().REDGuardaConsumoTRAXO(traxo_load());
    EXPECT_FALSE(answer.Auth->Accepted);
    EXPECT_EQ(answer.Auth->Codigo, 0);
    EXPECT_TRUE(standin_.consumos().empty());
    EXPECT_EQ(stored_consumptions(context).size(), 1u);
    EXPECT_EQ(pending_authorizations(context), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_NE(traxo_log().find("| Respuesta: False\r\n"), std::string::npos);
}

// Clearing the vehicle's authorisations is part of every recording: when it fails, the recording
// answers a failure, stores nothing and reports nothing, and the authorisations stay.
TEST_P(TraxoConsumption, ARecordingWhoseAuthorisationsCannotBeClearedRecordsNothing) {
    auto context = this->context();
    start_over(context);
    run_sql(context, "INSERT INTO Autorizacion (AutorizacionID, Fecha, Importe, PosicionCarga, Referencia, "
                     "EstacionID, VehiculoID, ClienteID, GasolineroID, Tipo) VALUES "
                     "(77, '2026-06-15 10:10:00.000', 800, 6, 'X77', 1, 1001, 100, 9000, 1)");
    testing::inject_failure(context, "DELETE", "Autorizacion", "OLD.AutorizacionID = 77");
    standin_.set_answer(respuesta(true, 0, kFolio));

    EXPECT_FALSE(proxy().TarjetaConsumo("x", traxo_load()));
    EXPECT_FALSE(proxy().TarjetaConsumo("x", traxo_load(fixture::kReferenciaActiva)));
    const auto answer = *proxy().REDGuardaConsumoTRAXO(traxo_load());
    EXPECT_FALSE(answer.Auth->Accepted);
    EXPECT_EQ(answer.AuthCode, 0);

    EXPECT_TRUE(standin_.consumos().empty());
    EXPECT_TRUE(stored_consumptions(context).empty());
    EXPECT_EQ(pending_authorizations(context), (std::vector<std::string>{"1", "2", "3", "77"}));
    EXPECT_NE(traxo_log().find("| Respuesta: False\r\n"), std::string::npos);
    const std::string errors = testing::read_text(server().home().file(runtime::kServerErrorLog));
    for (const char* operation : {"TarjetaConsumo", "REDGuardaConsumoTRAXO"})
        EXPECT_NE(errors.find(std::string(operation) + " ( injected failure )"), std::string::npos) << errors;

    // A ticket of a batch is never answered as stored: the batch fails, and the ticket has the
    // line of a refused load.
    std::remove(server().home().file(consumption::kErrorLog).c_str());
    for (const TConsumo& ticket : {traxo_load(), traxo_load(fixture::kReferenciaActiva)}) {
        LibraryZelvantas::aConsumo batch;
        batch.push_back(ticket);
        EXPECT_ANY_THROW(proxy().AgregaSecuencias(batch)) << ticket.Tarjeta;
    }
    EXPECT_TRUE(standin_.consumos().empty());
    EXPECT_TRUE(stored_consumptions(context).empty());
    EXPECT_EQ(pending_authorizations(context), (std::vector<std::string>{"1", "2", "3", "77"}));
    EXPECT_EQ(home_file(consumption::kErrorLog),
              "12-09-26 08:15:30 -> Consumo Manual Tarjeta LIQ - EstacionID: 1 | TramaID: 900 | Referencia: E77 "
              "( injected failure ) \r\n"
              "12-09-26 08:15:30 -> Consumo Manual Tarjeta LIQ - EstacionID: 1 | TramaID: 900 | Referencia: "
              "000190******1001 ( injected failure ) \r\n");
}

// Makes the first `event` on `table` from now on lose a race, as the database answers the loser of
// a deadlock (SQLSTATE 40P01); the statements after it succeed.
void lose_a_race_once(runtime::CallContext& context, const std::string& event, const std::string& table) {
    run_sql(context, "DROP TRIGGER IF EXISTS carrera ON Consumo");
    run_sql(context, "DROP TRIGGER IF EXISTS carrera ON Vehiculo");
    run_sql(context, "DROP SEQUENCE IF EXISTS carreras");
    run_sql(context, "CREATE SEQUENCE carreras");
    run_sql(context, "CREATE OR REPLACE FUNCTION carrera() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                     "IF nextval('carreras') = 1 THEN RAISE EXCEPTION 'deadlock detected' USING ERRCODE = "
                     "'deadlock_detected'; END IF; RETURN NEW; END $$");
    run_sql(context, "CREATE TRIGGER carrera BEFORE " + event + " ON " + table +
                         " FOR EACH ROW EXECUTE FUNCTION carrera()");
}

// A recording that loses a race (a deadlock) runs whole again, wherever the race was lost: in the
// sale's insert or in the running totals, a step allowed to fail. The run again stores the load
// once and answers success; nothing of the lost run is logged as failed, and the call writes one
// timing line.
TEST_P(TraxoConsumption, ARecordingThatLostARaceRunsAgainAndLogsNoFailure) {
    if (GetParam() != data::Driver::PostgreSQL) GTEST_SKIP() << "a lost race is made with PostgreSQL's error code";
    struct Case {
        const char* name;
        const char* event;
        const char* table;  // where the race is lost
        std::function<bool()> record;
        std::size_t timing_lines;
        bool adds_to_totals;
    };
    // A load of vehicle 1014, whose card authorisation 1 every recording of the vehicle deletes.
    const auto load = [] {
        TConsumo consumo = traxo_load(fixture::kReferenciaConLimites);
        consumo.VehiculoID = fixture::kVehiculoConLimites;
        return consumo;
    };
    const auto by_card = [&] { return proxy().TarjetaConsumo("x", load()); };
    const auto for_traxo = [&] { return proxy().REDGuardaConsumoTRAXO(load())->Auth->Accepted; };
    const Case cases[] = {
        {"TarjetaConsumo, the sale's insert", "INSERT", "Consumo", by_card, 1, true},
        {"TarjetaConsumo, the running totals", "UPDATE", "Vehiculo", by_card, 1, true},
        {"REDGuardaConsumoTRAXO, the sale's insert", "INSERT", "Consumo", for_traxo, 0, false},
    };
    standin_.set_answer(respuesta(true, 0, kFolio));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto context = this->context();
        start_over(context);
        run_sql(context, "DELETE FROM Autorizacion WHERE AutorizacionID = 1");
        run_sql(context, "INSERT INTO Autorizacion (AutorizacionID, Fecha, Importe, PosicionCarga, Referencia, "
                         "EstacionID, VehiculoID, ClienteID, GasolineroID, Tipo) VALUES "
                         "(1, '2026-06-15 10:00:00.000', 500, 3, '0001900000001014', 1, 1014, 100, 9000, 1)");
        for (const char* log : {consumption::kErrorLog, consumption::kTimingLog, runtime::kServerErrorLog})
            std::remove(server().home().file(log).c_str());
        const std::string totals = running_totals(context, fixture::kVehiculoConLimites);
        lose_a_race_once(context, c.event, c.table);

        EXPECT_TRUE(c.record());
        EXPECT_EQ(query_rows(context, "SELECT last_value FROM carreras"), std::vector<std::string>{"2"});  // two runs
        const auto stored = stored_consumptions(context);
        ASSERT_EQ(stored.size(), 1u);
        expect_columns(stored[0], {{"VehiculoID", "1014"}, {"SecuenciaVenta", "900"}});
        EXPECT_EQ(running_totals(context, fixture::kVehiculoConLimites) != totals, c.adds_to_totals);
        EXPECT_EQ(pending_authorizations(context), (std::vector<std::string>{"2", "3"}));
        EXPECT_EQ(home_file(consumption::kErrorLog), "");
        EXPECT_EQ(home_file(runtime::kServerErrorLog), "");
        const std::string timing = home_file(consumption::kTimingLog);
        EXPECT_EQ(static_cast<std::size_t>(std::count(timing.begin(), timing.end(), '\n')), c.timing_lines) << timing;
    }
}

TEST_P(TraxoConsumption, TwoRecordingsOfOneTraxoAuthorisationReportOnce) {
    std::vector<std::future<bool>> calls;
    for (int i = 0; i < 2; ++i)
        calls.push_back(std::async(std::launch::async, [this] {
            testing::OwnProxy own(server().port());
            return own.proxy.TarjetaConsumo("x", traxo_load());
        }));
    for (auto& call : calls) EXPECT_TRUE(call.get());
    EXPECT_EQ(standin_.consumos().size(), 1u);
}

TEST_P(TraxoConsumption, REDGuardaConsumoTRAXORecordsReportsAndLogs) {
    standin_.set_answer(respuesta(true, 7, kFolio));
    auto consumo = traxo_load();
    consumo.Serie = "CT";
    const auto answer = *proxy().REDGuardaConsumoTRAXO(consumo);
    EXPECT_TRUE(answer.Auth->Accepted);
    EXPECT_EQ(answer.Auth->Codigo, 7);
    EXPECT_EQ(answer.Auth->Mensaje, "");
    EXPECT_EQ(answer.AuthCode, kFolio);

    auto context = this->context();
    const auto stored = stored_consumptions(context);
    ASSERT_EQ(stored.size(), 1u);
    expect_columns(stored[0], {{"Serie", "TRX"}, {"AuthCode", "4455"}, {"Tarjeta", "E77"}});
    ASSERT_EQ(standin_.consumos().size(), 1u);
    EXPECT_EQ(standin_.consumos()[0].Odometro, 0);
    EXPECT_EQ(pending_authorizations(context), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(traxo_log(),
              "12-09-26 08:15:30 - > [PeticionConsumo] Referencia: E77 | EstacionID: 1 | ClienteID: 100 | "
              "VehiculoID: 1001 | Importe: 100.13\r\n"
              "12-09-26 08:15:30 - > [GuardaConsumo] Referencia: E77 | Folio: 1000 | Respuesta: True\r\n"
              "12-09-26 08:15:30 - > [Respuesta] Referencia: E77 | Folio: 4455\r\n");

    // Refused: kept without its folio, answered with the service's code.
    standin_.set_answer(respuesta(false, 3, 0));
    consumo.SecuenciaVenta = kSecuencia + 1;
    const auto refused = *proxy().REDGuardaConsumoTRAXO(consumo);
    EXPECT_FALSE(refused.Auth->Accepted);
    EXPECT_EQ(refused.Auth->Codigo, 3);
    EXPECT_EQ(stored_consumptions(context).size(), 2u);
    EXPECT_EQ(stored_consumptions(context)[1].at("authcode"), "0");

    // The folio stored afterwards; a consumption that does not exist changes nothing.
    EXPECT_TRUE(proxy().TRAXO_ActualizaAuthCode("E77", kSecuencia + 1, fixture::kEstacionIVA16, 9876));
    EXPECT_EQ(stored_consumptions(context)[1].at("authcode"), "9876");
    EXPECT_FALSE(proxy().TRAXO_ActualizaAuthCode("E78", kSecuencia + 1, fixture::kEstacionIVA16, 1));
}

INSTANTIATE_TEST_SUITE_P(Drivers, TraxoConsumption, testing::kBothDrivers, testing::driver_case_name);

// A TRAXO service that never answers: the connector gives up after its deadline (in virtual
// time), the consumption stays recorded without a folio.
class HungTraxoService : public TraxoConsumption {
protected:
    HungTraxoService() : TraxoConsumption(kHangs) {}
    void SetUp() override {
        TraxoConsumption::SetUp();
        if (IsSkipped()) return;
        standin_.script({.behaviour = Behaviour::hang});
    }
};

TEST_P(HungTraxoService, TheConsumptionStaysWithoutAFolio) {
    EXPECT_TRUE(proxy().TarjetaConsumo("x", traxo_load()));
    auto consumo = traxo_load();
    consumo.SecuenciaVenta = kSecuencia + 1;
    const auto answer = *proxy().REDGuardaConsumoTRAXO(consumo);
    EXPECT_FALSE(answer.Auth->Accepted);
    EXPECT_EQ(answer.Auth->Codigo, 0);
    EXPECT_EQ(answer.AuthCode, 0);
    auto context = this->context();
    const auto stored = stored_consumptions(context);
    ASSERT_EQ(stored.size(), 2u);
    for (const auto& row : stored) EXPECT_EQ(row.at("authcode"), "0");
    standin_.release();
}

INSTANTIATE_TEST_SUITE_P(Drivers, HungTraxoService, testing::kBothDrivers, testing::driver_case_name);

}  // namespace
}  // namespace zelvantas::operations::traxo
