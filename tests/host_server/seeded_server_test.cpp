// A server started on a database that holds the fleet fixture: it keeps the rows and draws keys
// above the fixture's.
#include <gtest/gtest.h>

#include "LibraryZelvantas_proxies.hpp"
#include "platform/remoting/http_client_channel.hpp"
#include "support/driver_cases.hpp"
#include "support/running_server.hpp"

namespace zelvantas {
namespace {

class SeededServer : public ::testing::TestWithParam<data::Driver> {};

TEST_P(SeededServer, DrawsKeysAboveTheFixture) {
    testing::RunningServer server(GetParam(), {}, testing::Seed::Fleet);
    if (!server.available()) GTEST_SKIP() << testing::TestDatabase::kSkipReason;
    remoting::ClientMessage message;
    remoting::HttpClientChannel channel({.host = "127.0.0.1", .port = server.port()});
    LibraryZelvantas::TServiceZelvantas_Proxy proxy(message, channel);
    EXPECT_EQ(proxy.Folio("ConsumoID", ""), fixture::kPrimerFolio);
    EXPECT_EQ(proxy.Folio("AutorizacionID", ""), fixture::kPrimerFolio);
}

INSTANTIATE_TEST_SUITE_P(Drivers, SeededServer, testing::kBothDrivers, testing::driver_case_name);

}  // namespace
}  // namespace zelvantas
