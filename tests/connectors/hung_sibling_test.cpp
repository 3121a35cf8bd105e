// A sibling service that never answers holds up nothing but the call that waits for it, and that
// call only until its deadline: the server's own calls and calls to other siblings go on.
#include <gtest/gtest.h>

#include <future>
#include <stop_token>

#include "connectors/service_mod_traxo.hpp"
#include "definitions.hpp"
#include "platform/remoting/http_client_channel.hpp"
#include "standins/traxo_standin.hpp"
#include "support/own_proxy.hpp"
#include "support/running_server.hpp"
#include "support/test_poll_clock.hpp"

namespace zelvantas::connectors {
namespace {

using testing::Behaviour;
using testing::TestPollClock;
using testing::TraxoStandIn;

ConnectorSettings traxo_at(unsigned short port, std::shared_ptr<TestPollClock> clock) {
    ConnectorSettings settings = TServiceModTRAXO::defaults();
    settings.channel.port = port;
    settings.clock = std::move(clock);
    return settings;
}

TEST(HungSibling, HoldsUpNoOtherCall) {
    testing::register_definitions();
    testing::RunningServer server(data::Driver::SQLite);
    TraxoStandIn hung;
    hung.script({.behaviour = Behaviour::hang});
    TraxoStandIn answering;
    LibraryTRAXO::TRAXO_TRespuestaGenerica answer;
    answer.Auth->Accepted = true;
    answering.set_answer(answer);

    // The waiting caller is held at its first poll (the gate) while its request hangs in the
    // sibling, so the other calls certainly run while it waits.
    const auto clock = std::make_shared<TestPollClock>(std::chrono::milliseconds(0));
    clock->close_gate();
    auto waiting = std::async(std::launch::async, [&] {
        return TServiceModTRAXO(traxo_at(hung.port(), clock)).ConsultaSaldo("E2003412", 12);
    });
    ASSERT_TRUE(hung.wait_for_calls(1));
    ASSERT_TRUE(clock->wait_at_gate());

    testing::OwnProxy zelvantas(server.port());
    EXPECT_EQ(zelvantas.proxy.Folio("ConsumoID", ""), 1);
    const auto other = TServiceModTRAXO(traxo_at(answering.port(), std::make_shared<TestPollClock>(std::chrono::seconds(30))))
                           .ConsultaSaldo("E2009999", 12);
    EXPECT_TRUE(other.Auth->Accepted);
    EXPECT_EQ(waiting.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

    // Its deadline passes: it gives up with the result as created.
    clock->open_gate();
    const auto given_up = waiting.get();
    EXPECT_FALSE(given_up.Auth->Accepted);
    EXPECT_EQ(given_up.Auth->Mensaje, "");
    EXPECT_EQ(clock->pauses(), 45);
}

TEST(HungSibling, AStopEndsTheWaitAtItsNextPollAsIfTheDeadlineHadPassed) {
    testing::register_definitions();
    TraxoStandIn hung;
    hung.script({.behaviour = Behaviour::hang});
    const auto clock = std::make_shared<TestPollClock>(std::chrono::milliseconds(0));
    clock->close_gate();
    std::stop_source stop;
    ConnectorSettings settings = traxo_at(hung.port(), clock);
    settings.stop = stop.get_token();
    auto waiting = std::async(std::launch::async, [&] { return TServiceModTRAXO(settings).ConsultaSaldo("E2003412", 12); });
    ASSERT_TRUE(hung.wait_for_calls(1));
    ASSERT_TRUE(clock->wait_at_gate());

    stop.request_stop();
    clock->open_gate();
    const auto given_up = waiting.get();
    EXPECT_FALSE(given_up.Auth->Accepted);
    EXPECT_EQ(given_up.Auth->Mensaje, "");
    EXPECT_EQ(clock->pauses(), 1);
}

}  // namespace
}  // namespace zelvantas::connectors
