// A server killed (kill -9) while a card gateway post is out: the attempt was stored and committed
// before the post went out, so after the restart the terminal's retry finds it and is refused
// without being posted again. A sale's retry is the same ticket; a withdrawal's is a new one, found
// by the card's attempts of unknown outcome, whatever their day.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>

#include "platform/data/connection.hpp"
#include "platform/data/embedded_schema.hpp"
#include "standins/web_form_standin.hpp"
#include "support/eventually.hpp"
#include "support/fixed_clock.hpp"
#include "support/fleet_fixture.hpp"
#include "support/killed_server.hpp"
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

// A card operation as the terminal calls it: the answer's text, and the series its attempts are
// stored under.
struct Operation {
    const char* name;
    const char* Serie;
    std::string (*call)(LibraryZelvantas::TServiceZelvantas_Proxy& proxy);
};

void PrintTo(const Operation& operation, std::ostream* out) { *out << operation.name; }

const Operation kOperations[] = {
    {"Bancaria", "A",
     [](LibraryZelvantas::TServiceZelvantas_Proxy& proxy) {
         return proxy.Bancaria("T1", "SUP", 4, kEstacion, kTrack1, kTrack2, 100, 778, "A", 0, 1, 7)->Mensaje;
     }},
    {"CashBack", "CASHB",
     [](LibraryZelvantas::TServiceZelvantas_Proxy& proxy) {
         return proxy.CashBack(kEstacion, 5, "T2", kTrack1, kTrack2, 100, "LLAVE1", 7)->Mensaje;
     }},
};

// When the killed server posted and when the restarted one gets the retry.
struct Restart {
    const char* name;
    CivilTime posted;
    CivilTime retried;
};

void PrintTo(const Restart& restart, std::ostream* out) { *out << restart.name; }

constexpr CivilTime kBeforeMidnight{fixture::kHoyAnio, fixture::kHoyMes, fixture::kHoyDia, 23, 59, 0, 0};

const Restart kRestarts[] = {
    {"SameDay", testing::fixture_today(), testing::fixture_today()},
    {"NextDay", kBeforeMidnight, add_days({fixture::kHoyAnio, fixture::kHoyMes, fixture::kHoyDia, 0, 1, 0, 0}, 1)},
};

class GatewayCrash : public ::testing::TestWithParam<std::tuple<data::Driver, Operation, Restart>> {};

TEST_P(GatewayCrash, ARetryAfterTheServerWasKilledDuringThePostIsNotPosted) {
    const auto& [driver, operation, restart] = GetParam();
    const testing::TestDatabase database(driver);
    if (!database.available()) GTEST_SKIP() << testing::TestDatabase::kSkipReason;
    testing::load_fleet_fixture(database.settings());
    const testing::TempFolder work;
    WebFormStandIn gateway(WebFormStandIn::gateway_approval());
    WebFormReply held = WebFormStandIn::gateway_approval();
    held.behaviour = WebFormReply::Behaviour::hold;
    gateway.script(held);
    testing::ServerOptions options{
        .clock = std::make_shared<testing::FixedClock>(restart.posted),
        .prepare =
            [&](runtime::ServerEnvironment& environment) {
                environment.working_folder = work.path();
                environment.configuration->EscribeINI("BA_URL", gateway.address());
            },
        .database = database.settings()};

    ASSERT_TRUE(testing::server_killed_while_out(
        driver, options, [call = operation.call](LibraryZelvantas::TServiceZelvantas_Proxy& proxy) { call(proxy); },
        [&] { return testing::eventually([&] { return gateway.requests().size() == 1; }); }))
        << "the attempt never reached the gateway";

    options.clock = std::make_shared<testing::FixedClock>(restart.retried);
    testing::RunningServer server(driver, options);
    testing::OwnProxy client(server.port());
    EXPECT_EQ(operation.call(client.proxy),
              "ERROR LA TARJETA TIENE UN COBRO DE RESULTADO DESCONOCIDO, CONCILIAR CON EL BANCO");
    EXPECT_EQ(gateway.requests().size(), 1u) << "the retry was posted";
    runtime::CallContext context(server.environment_pointer(),
                                 testing::make_test_pool(database.settings(), data::embedded_schema()),
                                 remoting::Guid::generate());
    auto found = context.connection().dataset(data::SchemaItem::from_text(
        data::ItemKind::Dataset, "test",
        std::string("SELECT PaywResult, Aprobada FROM Bancaria WHERE Serie = '") + operation.Serie +
            "' ORDER BY BancariaID"));
    found.open();
    ASSERT_FALSE(found.eof());
    EXPECT_EQ(found.as_text("PaywResult"), "U");  // the attempt as stored before the post
    EXPECT_FALSE(found.as_boolean("Aprobada"));
    gateway.release();
}

// "CashBack_NextDay_PostgreSQL": Operations/GatewayCrash.Test/CashBack_NextDay_PostgreSQL.
std::string case_name(const ::testing::TestParamInfo<GatewayCrash::ParamType>& info) {
    const auto& [driver, operation, restart] = info.param;
    return std::string(operation.name) + "_" + restart.name + "_" + std::string(data::driver_name(driver));
}

INSTANTIATE_TEST_SUITE_P(Operations, GatewayCrash,
                         ::testing::Combine(testing::kBothDrivers, ::testing::ValuesIn(kOperations),
                                            ::testing::ValuesIn(kRestarts)),
                         case_name);

}  // namespace
}  // namespace zelvantas::payments::gateway
