// The connection pool on both drivers.
#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

#include "database_fixture.hpp"
#include "platform/system/error.hpp"

namespace zelvantas::data {
namespace {

using ConnectionPool = DataLayerTest;

TEST_P(ConnectionPool, EleventhCallerFailsWhileTenHoldTheirConnections) {
    std::latch holding(Pool::kMaxConnections);
    std::latch done(1);
    std::vector<std::jthread> holders;
    for (std::size_t i = 0; i < Pool::kMaxConnections; ++i) {
        holders.emplace_back([&] {
            Connection c = pool_->acquire();
            c.dataset("Cuenta").open();
            holding.count_down();
            done.wait();  // held for the whole wait of the eleventh caller: over a second
        });
    }
    holding.wait();
    try {
        pool_->acquire();
        ADD_FAILURE() << "an eleventh connection";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), "EDAException");
        EXPECT_STREQ(e.what(), "Maximum pool size reached. Cannot create a new connection");
    }
    done.count_down();
    holders.clear();
    EXPECT_EQ(count(), 0);  // the connections came back
}

TEST_P(ConnectionPool, WaitingCallerGetsTheConnectionGivenBack) {
    std::vector<Connection> held;
    for (std::size_t i = 0; i < Pool::kMaxConnections; ++i) held.push_back(pool_->acquire());
    std::latch waiting(1);
    std::jthread giver([&] {
        waiting.wait();
        // Likely after the caller began to wait; the outcome is the same either way.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        held.pop_back();
    });
    waiting.count_down();
    Connection c = pool_->acquire();  // waits until the giver lets one go
    EXPECT_EQ(c.dataset("Cuenta").open().as_integer("Total"), 0);
}

TEST_P(ConnectionPool, ConnectionGivenBackAfterAFailureServesTheNextCaller) {
    {
        Connection c = pool_->acquire();
        c.command("Comienza").execute();  // a transaction the caller leaves open
        c.command("Inserta").param("Clave", "a").execute();
        EXPECT_THROW(c.command("Falla").execute(), Error);
    }
    Connection c = pool_->acquire();  // the same connection, the only one idle
    EXPECT_EQ(c.dataset("Cuenta").open().as_integer("Total"), 0);  // rolled back
    Transaction t(c);
    c.command("Inserta").param("Clave", "b").execute();
    t.commit();
    EXPECT_EQ(count(), 1);
}

TEST_P(ConnectionPool, CallConnectionTakesOneOnFirstUseAndGivesItBack) {
    {
        CallConnection unused(pool_);
        CallConnection used(pool_);
        Connection& first = used.get();
        EXPECT_EQ(&first, &used.get());
        first.command("Inserta").param("Clave", "a").execute();
        // The unused accessor holds nothing: the other nine are still there.
        std::vector<Connection> rest;
        for (std::size_t i = 1; i < Pool::kMaxConnections; ++i) rest.push_back(pool_->acquire());
    }
    std::vector<Connection> all;
    for (std::size_t i = 0; i < Pool::kMaxConnections; ++i) all.push_back(pool_->acquire());
    EXPECT_EQ(all.back().dataset("Cuenta").open().as_integer("Total"), 1);
}

INSTANTIATE_TEST_SUITE_P(Drivers, ConnectionPool, testing::kBothDrivers, testing::driver_case_name);

}  // namespace
}  // namespace zelvantas::data
