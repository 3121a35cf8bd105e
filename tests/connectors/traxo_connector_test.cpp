// The TRAXO connector against the TRAXO stand-in: what each operation sends, what it copies back
// and what it returns for every outcome of the call. Waits run on a test clock: 45 polls of one
// second take no time.
#include <gtest/gtest.h>

#include <future>

#include "connectors/service_mod_traxo.hpp"
#include "definitions.hpp"
#include "standins/traxo_standin.hpp"
#include "support/test_poll_clock.hpp"

namespace zelvantas::connectors {
namespace {

using LibraryTRAXO::TRAXO_TRespuestaGenerica;
using LibraryZelvantas::Z_TRAXO_TAutoriza;
using testing::Behaviour;
using testing::TestPollClock;
using testing::TraxoStandIn;

constexpr auto kAnswers = std::chrono::seconds(30);  // how long a pause lets an answer settle
constexpr auto kHangs = std::chrono::milliseconds(0);
constexpr const char* kExcepcion = "EXCEPCION AL CONECTAR CON SERVICIO TRAXO";

TRAXO_TRespuestaGenerica respuesta(bool accepted, std::int32_t codigo, std::string mensaje) {
    TRAXO_TRespuestaGenerica r;
    r.Auth->Accepted = accepted;
    r.Auth->Codigo = codigo;
    r.Auth->Mensaje = std::move(mensaje);
    r.Auth->IsException = true;  // not used by the connector
    r.Folio = 17;
    r.Saldo = 1500.25;
    r.Dependencia = 3;
    r.ClienteID = 42;
    return r;
}

// What a test compares of a Z_TRAXO_TAutoriza.
struct Result {
    bool accepted;
    std::int32_t codigo;
    std::string mensaje;
    double saldo;
    std::int32_t cliente, dependencia, folio;
    bool operator==(const Result&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Result& r) {
    return out << r.accepted << " " << r.codigo << " '" << r.mensaje << "' " << r.saldo << " " << r.cliente << " "
               << r.dependencia << " " << r.folio;
}

Result result_of(Z_TRAXO_TAutoriza z) {
    return {z.Auth->Accepted, z.Auth->Codigo, z.Auth->Mensaje, z.Saldo, z.ClienteID, z.DependenciaID, z.Folio};
}

class TraxoConnector : public ::testing::Test {
protected:
    void SetUp() override { testing::register_definitions(); }

    TServiceModTRAXO connector(unsigned short port, std::shared_ptr<TestPollClock> clock) {
        ConnectorSettings settings = TServiceModTRAXO::defaults();
        settings.channel.port = port;
        settings.clock = std::move(clock);
        return TServiceModTRAXO(settings);
    }

    TraxoStandIn standin;
};

TEST_F(TraxoConnector, ConsultaSaldoForEveryOutcomeOfTheCall) {
    const Result none{false, 0, "", 0, 0, 0, 0};
    const Result failed{false, 0, kExcepcion, 0, 0, 0, 0};
    const struct {
        const char* name;
        Behaviour behaviour;
        remoting::Nested<TRAXO_TRespuestaGenerica> answer;
        bool listening;
        std::chrono::milliseconds settle;
        Result expected;
        int polls;
    } cases[] = {
        {"answer", Behaviour::answer, respuesta(true, 7, "OK"), true, kAnswers, {true, 7, "OK", 1500.25, 42, 3, 0}, 1},
        {"refusal", Behaviour::answer, respuesta(false, 5, "SALDO INSUFICIENTE"), true, kAnswers,
         {false, 5, "SALDO INSUFICIENTE", 1500.25, 42, 3, 0}, 1},
        {"no record answered", Behaviour::answer, {}, true, kAnswers, failed, 1},
        {"error reply", Behaviour::error_reply, respuesta(true, 7, "OK"), true, kAnswers, failed, 1},
        {"garbled reply", Behaviour::garbled, respuesta(true, 7, "OK"), true, kAnswers, failed, 1},
        {"no answer before the deadline", Behaviour::hang, respuesta(true, 7, "OK"), true, kHangs, none, 45},
        // A failed transport ends the wait at once: no answer can come any more.
        {"connection dropped", Behaviour::drop, respuesta(true, 7, "OK"), true, kAnswers, none, 1},
        {"connection refused", Behaviour::answer, respuesta(true, 7, "OK"), false, kAnswers, none, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TraxoStandIn sibling;
        sibling.set_answer(c.answer);
        sibling.script({.behaviour = c.behaviour});
        if (!c.listening) sibling.stop();
        // Held at the first poll until the request has reached the sibling, which a sibling that
        // hangs would otherwise not see before the deadline passes.
        const auto clock = std::make_shared<TestPollClock>(c.settle);
        clock->close_gate();
        auto result = std::async(std::launch::async,
                                 [&] { return connector(sibling.port(), clock).ConsultaSaldo("E2003412", 12); });
        if (c.listening) { ASSERT_TRUE(sibling.wait_for_calls(1)); }
        clock->open_gate();
        EXPECT_EQ(result_of(result.get()), c.expected);
        EXPECT_EQ(clock->pauses(), c.polls);
        EXPECT_EQ(sibling.calls().size(), c.listening ? 1u : 0u);
    }
}

TEST_F(TraxoConnector, ConsultaSaldoSendsTheReferenceAndTheStationOnly) {
    connector(standin.port(), std::make_shared<TestPollClock>(kAnswers)).ConsultaSaldo("E2003412", 12);
    ASSERT_EQ(standin.consultas().size(), 1u);
    LibraryTRAXO::TRAXO_TParametrosGenericos expected;
    expected.RFID = "E2003412";
    expected.EstacionID = 12;
    EXPECT_EQ(standin.consultas()[0], expected);
    EXPECT_EQ(standin.calls(), std::vector<std::string>{"ServiceTRAXO.ConsultaSaldo"});
}

TEST_F(TraxoConnector, GuardaConsumoSendsTheConsumptionAndCopiesOnlyAuthAndFolio) {
    LibraryZelvantas::TConsumo consumo;
    consumo.Tarjeta = "E2003412";
    consumo.Kilometraje = 153200;
    consumo.Cantidad = 40.5;
    consumo.Importe = 950.75;
    consumo.ProductoID = 2;
    consumo.EstacionID = 12;
    consumo.SecuenciaVenta = 9012;
    consumo.FechaCarga = 45000.5;
    consumo.Precio = 23.47;  // not sent
    TRAXO_TRespuestaGenerica answer = respuesta(true, 0, "CONSUMO REGISTRADO");
    answer.Saldo = 250.5;
    standin.set_answer(answer);

    const auto result = connector(standin.port(), std::make_shared<TestPollClock>(kAnswers)).GuardaConsumo(consumo);
    EXPECT_EQ(result_of(result), (Result{true, 0, "CONSUMO REGISTRADO", 0, 0, 0, 17}));
    ASSERT_EQ(standin.consumos().size(), 1u);
    LibraryTRAXO::TRAXO_TParametrosConsumo expected;
    expected.RFID = "E2003412";
    expected.Odometro = 153200;
    expected.Volumen = 40.5;
    expected.Importe = 950.75;
    expected.ProductoID = 2;
    expected.EstacionID = 12;
    expected.TramaID = 9012;
    expected.Fecha = 45000.5;
    EXPECT_EQ(standin.consumos()[0], expected);
}

// The channel's own timeout used to stay at its 30 s while the connector waited 45 polls, so an
// answer in between was cut off by the transport and never heard. Scaled down: a transport
// timeout of 100 ms, 45 polls of 100 ms and an answer after 200 ms.
TEST_F(TraxoConnector, AnswerAfterTheChannelsOwnTimeoutButWithinTheDeadlineIsHeard) {
    ConnectorSettings settings = TServiceModTRAXO::defaults();
    settings.channel.port = standin.port();
    settings.channel.timeout = std::chrono::milliseconds(100);
    settings.poll_interval = std::chrono::milliseconds(100);
    settings.deadline = 45 * settings.poll_interval;
    const auto clock = std::make_shared<TestPollClock>(kAnswers);
    settings.clock = clock;
    standin.set_answer(respuesta(true, 7, "OK"));
    standin.script({.behaviour = Behaviour::delay, .delay = std::chrono::milliseconds(200)});

    EXPECT_EQ(result_of(TServiceModTRAXO(settings).ConsultaSaldo("E2003412", 12)),
              (Result{true, 7, "OK", 1500.25, 42, 3, 0}));
    EXPECT_EQ(clock->pauses(), 1);
}

}  // namespace
}  // namespace zelvantas::connectors
