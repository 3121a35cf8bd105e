#pragma once
// The database fixture of every test that needs a database: one case per driver, a private
// database for each test (test_database.hpp), the tables of the schema made, and on request the
// rows of the fleet fixture (fleet_fixture.hpp).
//
//   class Lookups : public testing::DatabaseTest {
//       bool seeded() const override { return true; }   // or derive from FleetDatabaseTest
//   };
//   TEST_P(Lookups, ...) { data::Connection c = connection(); ... }
//   INSTANTIATE_TEST_SUITE_P(Drivers, Lookups, testing::kBothDrivers, testing::driver_case_name);
//
// A suite with datasets or tables of its own overrides schema(). Without ZELVANTAS_TEST_PG the
// PostgreSQL cases are skipped.
#include <gtest/gtest.h>

#include <memory>

#include "platform/data/connection.hpp"
#include "platform/data/embedded_schema.hpp"
#include "platform/data/pool.hpp"
#include "platform/data/schema.hpp"
#include "support/test_pool.hpp"
#include "support/driver_cases.hpp"
#include "support/fleet_fixture.hpp"
#include "support/test_database.hpp"

namespace zelvantas::testing {

class DatabaseTest : public ::testing::TestWithParam<data::Driver> {
protected:
    // The schema of the test's database: the one built into the server unless a suite has items
    // of its own.
    virtual const data::Schema& schema() const { return data::embedded_schema(); }
    // Whether the fleet fixture's rows are loaded after the tables are made.
    virtual bool seeded() const { return false; }

    void SetUp() override {
        database_ = std::make_unique<TestDatabase>(GetParam());
        if (!database_->available()) GTEST_SKIP() << TestDatabase::kSkipReason;
        pool_ = testing::make_test_pool(database_->settings(), schema());
        {
            data::Connection c = pool_->acquire();
            c.create_missing_tables();
            ASSERT_EQ(c.prepare_sql_text_role(), "");
        }
        if (seeded()) load_fleet_fixture(database_->settings());
    }

    data::Connection connection() { return pool_->acquire(); }
    data::Driver driver() const { return GetParam(); }
    // How a server under test reaches this database.
    const data::Settings& settings() const { return database_->settings(); }

    std::unique_ptr<TestDatabase> database_;
    std::shared_ptr<data::Pool> pool_;
};

// The built-in schema with the fleet fixture's rows.
class FleetDatabaseTest : public DatabaseTest {
protected:
    bool seeded() const override { return true; }
};

}  // namespace zelvantas::testing
