#pragma once
// The fixture of the operation tests: for each driver, a server of our own on a database that
// holds the fleet fixture, and a client proxy of its main service that calls it over HTTP.
//
//   class Lookups : public testing::OperationTest {};
//   TEST_P(Lookups, ...) { EXPECT_EQ(proxy().IVAEstacion(fixture::kEstacionIVA16), 16); }
//   INSTANTIATE_TEST_SUITE_P(Drivers, Lookups, testing::kBothDrivers, testing::driver_case_name);
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "LibraryZelvantas_proxies.hpp"
#include "platform/data/embedded_schema.hpp"
#include "platform/remoting/http_client_channel.hpp"
#include "runtime/call_context.hpp"
#include "server/server.hpp"
#include "support/test_pool.hpp"
#include "support/driver_cases.hpp"
#include "support/eventually.hpp"
#include "support/fixed_clock.hpp"
#include "support/fleet_fixture.hpp"
#include "support/own_proxy.hpp"
#include "support/running_server.hpp"

namespace zelvantas::testing {

// The fixture's "today" (a Monday), which its dates, hours and weekdays are written against.
inline CivilTime fixture_today() {
    return {fixture::kHoyAnio, fixture::kHoyMes, fixture::kHoyDia, fixture::kHoyHora, fixture::kHoyMinuto, 0, 0};
}

class OperationTest : public ::testing::TestWithParam<data::Driver> {
protected:
    // The server's settings: the defaults on the seeded database at the fixture's "today".
    virtual ServerOptions options() const {
        return {.clock = std::make_shared<FixedClock>(fixture_today()), .seeded = true};
    }

    void SetUp() override {
        server::register_service_definition();
        server_ = std::make_unique<RunningServer>(GetParam(), options());
        if (!server_->available()) GTEST_SKIP() << TestDatabase::kSkipReason;
        channel_.emplace(loopback_channel(server_->port()));
        proxy_.emplace(message_, *channel_);
    }

    LibraryZelvantas::TServiceZelvantas_Proxy& proxy() { return *proxy_; }
    const RunningServer& server() const { return *server_; }
    // Stops the server as a SIGTERM does.
    void stop_server() { server_->stop(); }

    // Whether `count` calls of the server came to wait, within the bound of `eventually`, for a
    // keyed lock that another call holds (runtime::KeyedLocks): a call lined up behind another.
    bool calls_queued(std::size_t count) const {
        return eventually([&] { return server_->environment().call_locks->queued() >= count; });
    }

    // A call context on the server's environment and database, for the operations that only
    // other operations call.
    runtime::CallContext context() const { return server_->context(); }

private:
    std::unique_ptr<RunningServer> server_;
    remoting::ClientMessage message_;
    std::optional<remoting::HttpClientChannel> channel_;
    std::optional<LibraryZelvantas::TServiceZelvantas_Proxy> proxy_;
};

}  // namespace zelvantas::testing
