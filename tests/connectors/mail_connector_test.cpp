// The e-mail connector against the stand-in of the sibling invoicing service: the request it sends,
// its mail log for every outcome of the call (log files in the test's working folder), and the
// consumption e-mail thread that sends through it. Waits run on a test clock.
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

#include "connectors/mod_facturacion_net.hpp"
#include "definitions.hpp"
#include "runtime/mail_info_thread.hpp"
#include "runtime/server_data_module.hpp"
#include "platform/system/error.hpp"
#include "platform/system/ole_date.hpp"
#include "platform/system/text_file.hpp"
#include "standins/mail_standin.hpp"
#include "support/fixed_clock.hpp"
#include "support/home_folder.hpp"
#include "support/test_poll_clock.hpp"

namespace zelvantas::connectors {
namespace {

using testing::Behaviour;
using testing::MailStandIn;
using testing::TestPollClock;

// Passed to TestPollClock as its settle time, so that a reply from the sibling is there when the
// first pause ends. The accepted line therefore carries Tiempo 1.
constexpr auto kAnswers = std::chrono::seconds(30);  // how long a pause lets an answer settle
// No settling time at all: the polls follow one another without real waiting, so the hanging case
// reaches its deadline quickly.
constexpr auto kHangs = std::chrono::milliseconds(0);
// The folder name is the day as ddmmyyyy, here 9 May 2017 from the fixture's civil clock. The path
// is relative to the test's working folder.
const std::string kLog = "Bitacoras/09052017/Zelvantas_EnvioCorreo.txt";
// Written before the request goes out, so it is already in the log while an answer is still
// pending. The numbers are the client 5, vehicle 9 and consumption 77 that the tests pass to
// EnviaCorreo.
const std::string kInfo = "09/05/2017 10:30:00 [INFO] Petición Correo @ ClienteID: 5 - Vehículo: 9 - Consumo: 77\r\n";
const std::string kAccepted = "09/05/2017 10:30:00 [OK] Petición Aceptada @ ConsumoID: 77 (Tiempo: 1 )\r\n";
// Tiempo does not come from the civil clock, which stands still at 10:30:00. It is 31 when the
// wait runs out, against 1 when the first pause brings the answer.
const std::string kNoConnection =
    "09/05/2017 10:30:00 [ERROR] No se pudo establecer conexión con el servicio @ ConsumoID: 77 (Tiempo: 31 )\r\n";

class MailConnector : public testing::HomeFolderTest {
protected:
    void SetUp() override {
        HomeFolderTest::SetUp();
        testing::register_definitions();
    }

    // Starts from the connector's own defaults, so the deadline under test is the real one. Two
    // clocks are replaced: the poll clock paces the wait for an answer, the wall clock stamps the
    // log lines and picks the day's folder.
    ConnectorSettings settings(unsigned short port, std::shared_ptr<remoting::PollClock> clock) const {
        ConnectorSettings settings = TModFacturacionNET::defaults();
        settings.channel.port = port;
        settings.clock = std::move(clock);
        settings.wall_clock = civil_clock;
        return settings;
    }
    std::string log(const std::string& path = kLog) const { return text_file::read_all(work_.file(path)); }

    // Shared by pointer with the settings, so a test can move the time of a connector that already
    // exists.
    std::shared_ptr<testing::MovableClock> civil_clock =
        std::make_shared<testing::MovableClock>(CivilTime{2017, 5, 9, 10, 30, 0, 0});
    MailStandIn standin;
};

// Whatever reply arrives, even false, an error or garbage, is logged as accepted: that line says
// that an answer came, not what it said. A dropped or refused connection ends in the same line as
// a missed deadline, with the same Tiempo of 31.
TEST_F(MailConnector, LogsTheRequestAndItsOutcomeForEveryOutcomeOfTheCall) {
    const struct {
        const char* name;
        Behaviour behaviour;
        bool answer;
        bool listening;
        std::chrono::milliseconds settle;
        // Refers to one of the constants above, which outlive the table.
        const std::string& outcome;
    } cases[] = {
        {"accepted", Behaviour::answer, true, true, kAnswers, kAccepted},
        {"answered false: the answer is never read", Behaviour::answer, false, true, kAnswers, kAccepted},
        {"error reply", Behaviour::error_reply, true, true, kAnswers, kAccepted},
        {"garbled reply", Behaviour::garbled, true, true, kAnswers, kAccepted},
        {"no answer before the deadline", Behaviour::hang, true, true, kHangs, kNoConnection},
        {"connection dropped", Behaviour::drop, true, true, kAnswers, kNoConnection},
        {"connection refused", Behaviour::answer, true, false, kAnswers, kNoConnection},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MailStandIn sibling;
        sibling.set_answer(c.answer);
        sibling.script({.behaviour = c.behaviour});
        // Stopping the sibling leaves its port number usable in the settings, with nothing
        // listening there, so the connection is refused.
        if (!c.listening) sibling.stop();
        ::unlink(work_.file(kLog).c_str());
        // Held at the first poll until the request has reached the sibling, which a sibling that
        // hangs would otherwise not see before the deadline passes.
        const auto clock = std::make_shared<TestPollClock>(c.settle);
        // Must be closed before the sending thread starts, or that thread could run through its
        // polls first.
        clock->close_gate();
        auto sent = std::async(std::launch::async, [&] {
            TModFacturacionNET(settings(sibling.port(), clock)).EnviaCorreo(1, 5, 9, 77, "ana@example.com");
        });
        // A refused connection never shows up as a call, so there is nothing to wait for in that
        // case.
        if (c.listening) { ASSERT_TRUE(sibling.wait_for_calls(1)); }
        clock->open_gate();
        // Waits for EnviaCorreo to return, by which time the outcome line is written, and passes
        // on any exception from the thread.
        sent.get();
        // Compares the whole file, which works because the log of the previous case was deleted at
        // the start of this one.
        EXPECT_EQ(log(), kInfo + c.outcome);
        EXPECT_EQ(sibling.calls().size(), c.listening ? 1u : 0u);
    }
}

// EnviaCorreo is given 2 as its first argument, yet the request must carry Tipo 1.
TEST_F(MailConnector, SendsTypeOneWithTheConsumptionAndNoXml) {
    TModFacturacionNET(settings(standin.port(), std::make_shared<TestPollClock>(kAnswers)))
        .EnviaCorreo(2, 5, 9, 77, "ana@example.com");
    // Fields not set here keep their defaults, so the comparison also fails if the connector fills
    // in anything more. Comparing whole vectors also proves that exactly one request was sent.
    LibraryFacturacionNET::Net_TParametrosEnvioCorreo expected;
    expected.Tipo = 1;
    expected.ClienteID = 5;
    expected.VehiculoID = 9;
    expected.ConsumoID = 77;
    expected.Correo = "ana@example.com";
    EXPECT_EQ(standin.requests(), std::vector{expected});
    EXPECT_EQ(standin.calls(), std::vector<std::string>{"ServiceModZelvantas.EnviaMailServicio"});
}

// One connector serves both requests while the clock moves from 23:59:59 to 00:00:01. The folder
// must therefore be chosen for each request, not once when the connector is built.
TEST_F(MailConnector, FirstRequestAfterMidnightGoesToTheNewDaysFolder) {
    TModFacturacionNET connector(settings(standin.port(), std::make_shared<TestPollClock>(kAnswers)));
    civil_clock->set({2017, 5, 9, 23, 59, 59, 0});
    connector.EnviaCorreo(1, 5, 9, 77, "");
    civil_clock->set({2017, 5, 10, 0, 0, 1, 0});
    connector.EnviaCorreo(1, 5, 9, 78, "");
    EXPECT_EQ(log(), "09/05/2017 23:59:59 [INFO] Petición Correo @ ClienteID: 5 - Vehículo: 9 - Consumo: 77\r\n"
                     "09/05/2017 23:59:59 [OK] Petición Aceptada @ ConsumoID: 77 (Tiempo: 1 )\r\n");
    EXPECT_EQ(log("Bitacoras/10052017/Zelvantas_EnvioCorreo.txt"),
              "10/05/2017 00:00:01 [INFO] Petición Correo @ ClienteID: 5 - Vehículo: 9 - Consumo: 78\r\n"
              "10/05/2017 00:00:01 [OK] Petición Aceptada @ ConsumoID: 78 (Tiempo: 1 )\r\n");
}

// A clock whose pauses fail: a failure while waiting for the answer.
class FailingPause final : public remoting::PollClock {
public:
    // Throws at the first poll, so the wait ends before one pause has completed. The message
    // returns in the parentheses of the logged error.
    void pause(std::chrono::milliseconds, const remoting::AsyncInterface&) override {
        throw Error("EROException", "Poll failed");
    }
    std::chrono::steady_clock::time_point now() const override { return {}; }
};

// The failure does not leave EnviaCorreo. It adds a line of its own, and the request is still
// closed by the no-connection line, with Tiempo 0 instead of 31.
TEST_F(MailConnector, FailureWhileWaitingIsLoggedBeforeTheNoConnectionLine) {
    TModFacturacionNET(settings(standin.port(), std::make_shared<FailingPause>())).EnviaCorreo(1, 5, 9, 77, "");
    EXPECT_EQ(log(), kInfo +
                         "09/05/2017 10:30:00 [ERROR] Se encontró un error al enviar la peticion @ ConsumoID: 77 "
                         "( Poll failed )\r\n" +
                         "09/05/2017 10:30:00 [ERROR] No se pudo establecer conexión con el servicio @ ConsumoID: 77 "
                         "(Tiempo: 0 )\r\n");
}

TEST_F(MailConnector, AnUnwritableLogRaisesBeforeAnythingIsSent) {
    // A plain file takes the name of the log folder, so the day's folder cannot be created beneath
    // it.
    text_file::write_atomically(work_.file("Bitacoras"), "not a folder");
    TModFacturacionNET connector(settings(standin.port(), std::make_shared<TestPollClock>(kAnswers)));
    try {
        connector.EnviaCorreo(1, 5, 9, 77, "");
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), "EInOutError");
    }
    // The request line is logged before sending, so a failure to write it stops the e-mail as
    // well.
    EXPECT_TRUE(standin.calls().empty());
}

TEST_F(MailConnector, ThreadsSendThroughOneConnectorSideBySide) {
    // Hanging keeps the six requests open together. A connector that served one call at a time
    // would never bring the sixth to the service, and the wait below would fail.
    standin.script({.behaviour = Behaviour::hang});
    TModFacturacionNET connector(settings(standin.port(), std::make_shared<TestPollClock>(kAnswers)));
    constexpr int kThreads = 6;
    std::vector<std::future<void>> sent;
    for (int i = 0; i < kThreads; ++i)
        sent.push_back(std::async(std::launch::async, [&, i] { connector.EnviaCorreo(1, 5, 9, 100 + i, ""); }));
    // Every request reaches the service while all of them are still waiting for their answers.
    ASSERT_TRUE(standin.wait_for_calls(kThreads));
    standin.release();
    for (auto& s : sent) s.get();
    std::vector<std::int32_t> consumos;
    for (const auto& r : standin.requests()) consumos.push_back(r.ConsumoID);
    // The threads reach the service in no fixed order, so the numbers are sorted before comparing.
    std::sort(consumos.begin(), consumos.end());
    EXPECT_EQ(consumos, (std::vector<std::int32_t>{100, 101, 102, 103, 104, 105}));
    // Lines of different threads may interleave, so each accepted line is searched for instead of
    // comparing the whole file.
    const std::string lines = log();
    for (int i = 0; i < kThreads; ++i)
        EXPECT_NE(lines.find("[OK] Petición Aceptada @ ConsumoID: " + std::to_string(100 + i)), std::string::npos);
}

using MailInfoThread = MailConnector;
using runtime::MailInfoPool;

TEST_F(MailInfoThread, SendsTypeOneThroughTheServersConnectorWithoutHoldingTheCaller) {
    standin.script({.behaviour = Behaviour::hang});
    MailInfoPool pool(std::make_shared<TModFacturacionNET>(
        settings(standin.port(), std::make_shared<TestPollClock>(kAnswers))));

    // The Tipo of 5 given here does not reach the service: the request seen below has Tipo 1.
    EXPECT_TRUE(pool.start({.Tipo = 5, .ClienteID = 5, .VehiculoID = 9, .ID = 77, .CorreoConsumo = "ana@example.com"}));
    ASSERT_TRUE(standin.wait_for_calls(1));  // the caller went on while the request waits for its answer
    EXPECT_EQ(log(), kInfo);
    // Must come before waiting for the pool, whose thread is still busy with the unanswered
    // request.
    standin.release();
    pool.wait_until_idle();
    EXPECT_EQ(log(), kInfo + kAccepted);
    ASSERT_EQ(standin.requests().size(), 1u);
    EXPECT_EQ(standin.requests()[0].Tipo, 1);
    EXPECT_EQ(standin.requests()[0].Correo, "ana@example.com");
}

// The requests run on a bounded pool with a bounded queue: with its one thread busy and one
// request waiting, the next is dropped and the drop logged; the waiting one still goes, and
// waiting for the pool waits for both.
TEST_F(MailInfoThread, RequestsBeyondTheQueueAreDroppedAndLogged) {
    standin.script({.behaviour = Behaviour::hang});
    MailInfoPool pool(
        std::make_shared<TModFacturacionNET>(settings(standin.port(), std::make_shared<TestPollClock>(kAnswers))), {},
        1, 1);

    EXPECT_TRUE(pool.start({.Tipo = 1, .ClienteID = 5, .VehiculoID = 9, .ID = 77, .CorreoConsumo = ""}));
    // Waiting until 77 has reached the service proves that it has left the queue. Without this, 78
    // could find the single place still taken and be dropped.
    ASSERT_TRUE(standin.wait_for_calls(1));  // on the pool's one thread
    EXPECT_TRUE(pool.start({.Tipo = 1, .ClienteID = 5, .VehiculoID = 9, .ID = 78, .CorreoConsumo = ""}));
    EXPECT_FALSE(pool.start({.Tipo = 1, .ClienteID = 5, .VehiculoID = 9, .ID = 79, .CorreoConsumo = ""}));
    // Request 78 has no line yet, because its own is written only once the thread takes it up. The
    // drop of 79 is logged by the time start returns.
    EXPECT_EQ(log(), kInfo + "09/05/2017 10:30:00 [ERROR] Petición descartada, demasiadas peticiones en espera @ "
                             "ConsumoID: 79\r\n");

    // Changed before the release, so that 78 is answered at once instead of hanging like 77.
    standin.script({.behaviour = Behaviour::answer});
    standin.release();
    pool.wait_until_idle();
    std::vector<std::int32_t> sent;
    for (const auto& r : standin.requests()) sent.push_back(r.ConsumoID);
    // The order is certain here, since a single thread takes the requests one after the other.
    EXPECT_EQ(sent, (std::vector<std::int32_t>{77, 78}));
    const std::string lines = log();
    EXPECT_NE(lines.find("[OK] Petición Aceptada @ ConsumoID: 77"), std::string::npos);
    EXPECT_NE(lines.find("[OK] Petición Aceptada @ ConsumoID: 78"), std::string::npos);
}

TEST_F(MailInfoThread, EndsQuietlyWithoutAConnectorOrALog) {
    // With no connector, start refuses the request and writes no log, so the folder is not even
    // created.
    MailInfoPool without_connector(nullptr);
    EXPECT_FALSE(without_connector.start({.Tipo = 1, .ClienteID = 5, .VehiculoID = 9, .ID = 77, .CorreoConsumo = ""}));
    without_connector.wait_until_idle();
    EXPECT_FALSE(text_file::exists(work_.file("Bitacoras")));

    // A failure inside the thread, or of the log of a dropped request (here: the mail log cannot
    // be written), ends neither the thread nor the process, and its cause goes to the error log.
    text_file::write_atomically(work_.file("Bitacoras"), "not a folder");
    // The first case accepts the request and fails on the pool's thread. The second has a queue of
    // 0, which refuses even while the thread is idle, and fails when logging the drop.
    const struct {
        std::size_t queued;
        bool started;
        const char* line;
    } cases[] = {
        {MailInfoPool::kQueued, true, "Consumption e-mail of ConsumoID 77 ( "},
        {0, false, "Dropped consumption e-mail of ConsumoID 77 ( "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // This list and its mutex are declared before the pool, so they are destroyed after it and
        // its thread can still use them while it ends.
        std::vector<std::string> errors;
        std::mutex errors_mutex;
        MailInfoPool pool(
            std::make_shared<TModFacturacionNET>(settings(standin.port(), std::make_shared<TestPollClock>(kAnswers))),
            [&](std::string_view what, std::string_view cause) {
                // The callback may run on the pool's thread or on the caller's, hence the lock
                // here and around the checks.
                const std::lock_guard lock(errors_mutex);
                errors.push_back(std::string(what) + " ( " + std::string(cause) + " )");
            },
            1, c.queued);
        EXPECT_EQ(pool.start({.Tipo = 1, .ClienteID = 5, .VehiculoID = 9, .ID = 77, .CorreoConsumo = ""}), c.started);
        pool.wait_until_idle();
        EXPECT_TRUE(standin.calls().empty());
        const std::lock_guard lock(errors_mutex);
        ASSERT_EQ(errors.size(), 1u);
        // rfind from position 0 tests for a prefix only; the cause that follows is left open.
        EXPECT_EQ(errors[0].rfind(c.line, 0), 0u) << errors[0];
    }
}

}  // namespace
}  // namespace zelvantas::connectors
