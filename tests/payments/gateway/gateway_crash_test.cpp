// A server killed (kill -9) while a card gateway post is out: the attempt was stored and committed
// before the post went out, so after the restart the terminal's retry of the same ticket finds it
// and is refused without being posted again.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/data/connection.hpp"
#include "platform/data/embedded_schema.hpp"
#include "standins/web_form_standin.hpp"
#include "support/eventually.hpp"
#include "support/fleet_fixture.hpp"
#include "support/operation_test.hpp"
#include "support/own_proxy.hpp"
#include "support/temp_folder.hpp"
#include "support/test_pool.hpp"
#include "support/test_database.hpp"

namespace zelvantas::payments::gateway {
namespace {

using testing::WebFormReply;
using testing::WebFormStandIn;

constexpr std::int32_t kEstacion = fixture::kEstacionIVA16;
constexpr const char* kTrack1 = "B4000123412341234^PEREZ/JUAN ^2512";
constexpr const char* kTrack2 = "4000123412341234=2512101";

class GatewayCrash : public ::testing::TestWithParam<data::Driver> {};

TEST_P(GatewayCrash, ARetryAfterTheServerWasKilledDuringThePostIsNotPosted) {
    const testing::TestDatabase database(GetParam());
    if (!database.available()) GTEST_SKIP() << testing::TestDatabase::kSkipReason;
    testing::load_fleet_fixture(database.settings());
    const testing::TempFolder work;
    WebFormStandIn gateway(WebFormStandIn::gateway_approval());
    WebFormReply held = WebFormStandIn::gateway_approval();
    held.behaviour = WebFormReply::Behaviour::hold;
    gateway.script(held);
    const testing::ServerOptions options{
        .prepare =
            [&](runtime::ServerEnvironment& environment) {
                environment.working_folder = work.path();
                environment.configuration->EscribeINI("BA_URL", gateway.address());
            },
        .database = database.settings()};
    const auto sell = [](LibraryZelvantas::TServiceZelvantas_Proxy& proxy) {
        return proxy.Bancaria("T1", "SUP", 4, kEstacion, kTrack1, kTrack2, 100, 778, "A", 0, 1, 7)->Mensaje;
    };

    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        try {
            testing::RunningServer server(GetParam(), options);
            testing::OwnProxy client(server.port());
            sell(client.proxy);  // held by the gateway until the process is killed
        } catch (...) {
        }
        ::_exit(1);
    }
    const bool posted = testing::eventually([&] { return gateway.requests().size() == 1; });
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(posted) << "the sale never reached the gateway";
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    testing::RunningServer server(GetParam(), options);
    testing::OwnProxy client(server.port());
    EXPECT_EQ(sell(client.proxy), "ERROR LA TARJETA TIENE UN COBRO DE RESULTADO DESCONOCIDO, CONCILIAR CON EL BANCO");
    EXPECT_EQ(gateway.requests().size(), 1u) << "the retry was posted";
    runtime::CallContext context(server.environment_pointer(),
                                 testing::make_test_pool(database.settings(), data::embedded_schema()),
                                 remoting::Guid::generate());
    auto found = context.connection().dataset(data::SchemaItem::from_text(
        data::ItemKind::Dataset, "test",
        "SELECT PaywResult, Aprobada FROM Bancaria WHERE Ticket = 778 ORDER BY BancariaID"));
    found.open();
    ASSERT_FALSE(found.eof());
    EXPECT_EQ(found.as_text("PaywResult"), "U");  // the attempt as stored before the post
    EXPECT_FALSE(found.as_boolean("Aprobada"));
    gateway.release();
}

INSTANTIATE_TEST_SUITE_P(Drivers, GatewayCrash, testing::kBothDrivers, testing::driver_case_name);

}  // namespace
}  // namespace zelvantas::payments::gateway
