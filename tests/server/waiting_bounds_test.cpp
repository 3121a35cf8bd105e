// Every wait in front of an outside service counts against that service's bound, the turn behind
// another call for the same card or station included. Floods for one card and for one station
// fill their services' places; the calls over them are refused at once, and with those places
// taken a server of two worker threads still answers a call that needs only the database. A call
// in line for its turn waits at most its service's time limit. A stop ends those waits after its
// grace instead of the services' time limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "platform/data/connection.hpp"
#include "standins/web_form_standin.hpp"
#include "support/operation_test.hpp"
#include "support/own_proxy.hpp"

namespace zelvantas::server {
namespace {

using testing::WebFormReply;
using testing::WebFormStandIn;

constexpr int kBound = 2;
constexpr int kFlood = 5;
constexpr std::int32_t kEstacion = fixture::kEstacionIVA16;
constexpr const char* kCard = "4000123412341234";

WebFormReply held(WebFormReply reply) {
    reply.behaviour = WebFormReply::Behaviour::hold;
    return reply;
}

class WaitingBoundsTest : public testing::OperationTest {
protected:
    testing::ServerOptions options() const override {
        testing::ServerOptions options = OperationTest::options();
        options.worker_threads = 2;
        options.prepare = [gateway = gateway_.address(), airtime = airtime_.address()](runtime::ServerEnvironment& environment) {
            environment.configuration->EscribeINI("BA_URL", gateway);
            environment.configuration->EscribeINI("TA_URL", airtime);
            environment.payment_services = {runtime::WaitingBound{kBound}, runtime::WaitingBound{kBound},
                                            runtime::WaitingBound{kBound}};
            environment.stop_grace = std::chrono::milliseconds(0);
        };
        return options;
    }
    void SetUp() override {
        OperationTest::SetUp();
        if (IsSkipped()) return;
        auto c = context();
        for (const char* sql : {"UPDATE Estacion SET TiempoAireGrupoID = 5 WHERE EstacionID = 1",
                                "INSERT INTO tiempoairesaldo (TiempoAireSaldoID, TiempoAireGrupoID, Abono) VALUES (1, 5, 500)"})
            c.connection().command(data::SchemaItem::from_text(data::ItemKind::Command, "test", sql)).execute();
    }

    // The answer's message of a sale of the card, or of a top-up for the station (the error text
    // of a call that fails).
    std::string sale(int ticket) const {
        testing::OwnProxy own(server().port());
        const std::string track2 = std::string(kCard) + "=2512101";
        try {
            return own.proxy
                .Bancaria("T1", "SUP", 4, kEstacion, "B" + std::string(kCard) + "^PEREZ/JUAN ^2512", track2, 100,
                          ticket, "A", 0, 1, 7)
                ->Mensaje;
        } catch (const std::exception& e) {
            return e.what();
        }
    }
    // Each top-up to a telephone of its own: one to a telephone whose top-up is still out would be
    // held back as of unknown outcome before it ever waited for its turn.
    std::string top_up(int phone) const {
        testing::OwnProxy own(server().port());
        try {
            return own.proxy.TiempoAire(kEstacion, 4, "55123456" + std::to_string(10 + phone), 1, 10, 2, "LLAVE9")
                ->Notes;
        } catch (const std::exception& e) {
            return e.what();
        }
    }

    WebFormStandIn gateway_{held(WebFormStandIn::gateway_approval())};
    WebFormStandIn airtime_{held(WebFormStandIn::airtime_reply("True"))};
};

// The answers of the calls that have ended, waiting for none.
std::vector<std::string> ended(std::vector<std::future<std::string>>& calls) {
    std::vector<std::string> answers;
    for (auto& call : calls)
        if (call.valid() && call.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
            answers.push_back(call.get());
    return answers;
}

TEST_P(WaitingBoundsTest, FloodsForOneCardAndOneStationAreRefusedOverTheirServicesBounds) {
    std::vector<std::future<std::string>> sales, top_ups;
    for (int i = 0; i < kFlood; ++i) {
        sales.push_back(std::async(std::launch::async, [this, i] { return sale(100 + i); }));
        top_ups.push_back(std::async(std::launch::async, [this, i] { return top_up(i); }));
    }
    // One call of each flood waits at its service, one for its turn; the others are refused
    // without waiting for them.
    std::vector<std::string> refused_sales, refused_top_ups;
    ASSERT_TRUE(testing::eventually([&] {
        for (auto& answer : ended(sales)) refused_sales.push_back(answer);
        for (auto& answer : ended(top_ups)) refused_top_ups.push_back(answer);
        return refused_sales.size() + refused_top_ups.size() >= std::size_t(2 * (kFlood - kBound));
    }));
    ASSERT_TRUE(gateway_.wait_for_held(1));
    ASSERT_TRUE(airtime_.wait_for_held(1));
    ASSERT_TRUE(calls_queued(2 * (kBound - 1)));
    EXPECT_EQ(refused_sales.size(), std::size_t(kFlood - kBound));
    for (const auto& answer : refused_sales) EXPECT_EQ(answer, "ERROR Too many calls are waiting for the card gateway");
    for (const auto& answer : refused_top_ups)
        EXPECT_NE(answer.find("Too many calls are waiting for the airtime service"), std::string::npos) << answer;
    EXPECT_EQ(proxy().Folio("ConsumoID", ""), fixture::kPrimerFolio);

    gateway_.set_default(WebFormStandIn::gateway_approval());
    airtime_.set_default(WebFormStandIn::airtime_reply("True"));
    gateway_.release();
    airtime_.release();
    std::vector<std::string> served_sales, served_top_ups;
    for (auto& call : sales)
        if (call.valid()) served_sales.push_back(call.get());
    for (auto& call : top_ups)
        if (call.valid()) served_top_ups.push_back(call.get());
    std::sort(served_sales.begin(), served_sales.end());
    EXPECT_EQ(served_sales, (std::vector<std::string>{"A12345", "ERROR LA TARJETA YA FUE UTILIZADA ESTE DIA"}));
    EXPECT_EQ(served_top_ups.size(), std::size_t(kBound));
    EXPECT_EQ(gateway_.requests().size(), 1u);
    EXPECT_EQ(airtime_.requests().size(), std::size_t(kBound));
}

TEST_P(WaitingBoundsTest, AStopEndsTheCallsHeldAtSilentServicesAndInLineForTheirTurn) {
    // A top-up at the airtime service and one in line behind it for the station's turn, a card
    // sale at the gateway: each service would hold them for its time limit of 60 s.
    std::vector<std::future<std::string>> calls;
    for (int i = 0; i < kBound; ++i) calls.push_back(std::async(std::launch::async, [this, i] { return top_up(i); }));
    calls.push_back(std::async(std::launch::async, [this] { return sale(100); }));
    ASSERT_TRUE(gateway_.wait_for_held(1));
    ASSERT_TRUE(airtime_.wait_for_held(1));
    ASSERT_TRUE(calls_queued(kBound - 1));

    auto stopping = std::async(std::launch::async, [this] { stop_server(); });
    const bool stopped = stopping.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    gateway_.release();
    airtime_.release();
    ASSERT_TRUE(stopped) << "the stop waited for the services' time limits";
    // The calls in line end as stopped; a request dropped at its service may have run there, so
    // those calls answer an unknown outcome. Their clients may still be reading the answer when
    // the stop returns.
    int stopped_in_line = 0;
    for (auto& call : calls) {
        ASSERT_EQ(call.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        const std::string answer = call.get();
        const bool in_line = answer.find("The server is stopping") != std::string::npos;
        stopped_in_line += in_line;
        EXPECT_TRUE(in_line || answer.find("DESCONOCIDO") != std::string::npos) << answer;
    }
    EXPECT_GE(stopped_in_line, kBound - 1);
}

TEST_P(WaitingBoundsTest, ACallInLineForItsTurnGivesUpAfterItsServicesTimeLimit) {
    // The call ahead waits at its silent service for the 60 s it read; the one behind it for the
    // same card or airtime group reads a time limit of 1 s, and gives up its turn 10 s later
    // rather than wait for the call ahead.
    struct Case {
        const char* time_limit_key;
        WebFormStandIn& service;
        std::function<std::string(int)> call;
        const char* refusal;
    };
    const Case cases[] = {
        {"BA_Timeout", gateway_, [this](int i) { return sale(200 + i); }, "ERROR Too many calls are waiting for the card gateway"},
        {"TA_Timeout", airtime_, [this](int i) { return top_up(i); }, "Too many calls are waiting for the airtime service"},
    };
    const runtime::Configuration& configuration = *server().environment().configuration;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time_limit_key);
        auto ahead = std::async(std::launch::async, [&c] { return c.call(0); });
        ASSERT_TRUE(c.service.wait_for_held(1));
        configuration.EscribeINI(c.time_limit_key, "1");
        auto behind = std::async(std::launch::async, [&c] { return c.call(1); });
        const bool gave_up = behind.wait_for(std::chrono::seconds(40)) == std::future_status::ready;
        configuration.EscribeINI(c.time_limit_key, "60");
        c.service.release();
        ahead.get();
        ASSERT_TRUE(gave_up) << "the call in line waited for the one ahead of it";
        EXPECT_NE(behind.get().find(c.refusal), std::string::npos);
        EXPECT_EQ(c.service.requests().size(), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Drivers, WaitingBoundsTest, testing::kBothDrivers, testing::driver_case_name);

}  // namespace
}  // namespace zelvantas::server
