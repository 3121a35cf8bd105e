// A server started on a database that holds the fleet fixture: it keeps the rows and draws keys
// above the fixture's.
#include <gtest/gtest.h>

#include "support/operation_test.hpp"

namespace zelvantas::server {
namespace {

class SeededServer : public testing::OperationTest {};

TEST_P(SeededServer, DrawsKeysAboveTheFixture) {
    EXPECT_EQ(proxy().Folio("ConsumoID", ""), fixture::kPrimerFolio);
    EXPECT_EQ(proxy().Folio("AutorizacionID", ""), fixture::kPrimerFolio);
}

INSTANTIATE_TEST_SUITE_P(Drivers, SeededServer, testing::kBothDrivers, testing::driver_case_name);

}  // namespace
}  // namespace zelvantas::server
