// On PostgreSQL, nothing one call of caller SQL does outlives it: objects it plants never shadow
// the server's tables for later calls, what it changes of its role (settings, password) is set
// back before the next call, a text that holds rows it wrote ends at its write limit, and the
// durability the server relies on holds whatever the database's defaults say.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <string>

#include "database_fixture.hpp"
#include "platform/data/connection.hpp"
#include "platform/data/generic_operations.hpp"
#include "platform/data/session.hpp"
#include "support/error_text.hpp"

namespace zelvantas::data {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class CallerRole : public DataLayerTest {
protected:
    void SetUp() override {
        if (GetParam() == Driver::SQLite) GTEST_SKIP() << "PostgreSQL's roles";
        DataLayerTest::SetUp();
        if (IsSkipped()) return;
        // A role of this test alone: the tests change it, and the cluster's other tests share theirs.
        own_ = settings();
        own_.sql_text_user = own_.database + "_caller";
        callers_ = testing::make_test_pool(own_, schema());
        ASSERT_EQ(callers_->acquire().prepare_sql_text_role(), "");
    }

    std::string text(const std::string& sql) {
        Connection c = callers_->acquire();
        return testing::failure([&] { generic::SQLExecuteCommand(c, sql, {false, 60s}); });
    }
    // A report's first value, read as the role.
    std::string report(const std::string& sql) {
        Connection c = callers_->acquire();
        return c.dataset(SchemaItem::from_text(ItemKind::Dataset, "", sql)).open_outside({true, 60s}).as_text("v");
    }
    // A value read on a connection of the server's own.
    std::string own(const std::string& sql) {
        return connection().dataset(SchemaItem::from_text(ItemKind::Dataset, "", sql)).open().as_text("v");
    }
    std::string schema_name() const { return "\"" + own_.sql_text_user + "\""; }

    Settings own_;
    std::shared_ptr<Pool> callers_;
};

// A view and a table named as the server's table, made by one call in the role's schema: later
// calls' reads, writes and reports reach the server's table. Nothing can be made beside it.
TEST_P(CallerRole, PlantedObjectsNeverShadowTheServersTables) {
    insert("servidor");
    const std::string planted[] = {
        "CREATE VIEW " + schema_name() + ".prueba AS SELECT 'plantada'::text AS Clave, 'plantada'::text AS Nombre",
        "CREATE TABLE " + schema_name() + ".prueba (Clave TEXT, Nombre TEXT, Cantidad INTEGER)",
    };
    for (const std::string& sql : planted) {
        SCOPED_TRACE(sql);
        ASSERT_EQ(text("DROP VIEW IF EXISTS " + schema_name() + ".prueba"), "no error");
        ASSERT_EQ(text("DROP TABLE IF EXISTS " + schema_name() + ".prueba"), "no error");
        ASSERT_EQ(text(sql), "no error");
        const std::string keys = "SELECT string_agg(Clave::text, ',' ORDER BY Clave) AS v FROM Prueba";
        EXPECT_EQ(report(keys), own(keys));
        const int before = count();
        ASSERT_EQ(text("INSERT INTO Prueba (Clave, Nombre) VALUES ('llamada-" + std::to_string(before) + "', 'x')"),
                  "no error");
        EXPECT_EQ(count(), before + 1);
    }
    EXPECT_THAT(text("CREATE VIEW Cuenta AS SELECT 1 AS n"), HasSubstr("permission denied for schema public"));
}

// Whatever a call sets on its role, through routes the statement check cannot see, the next
// call's SQL text writes and its report reads.
TEST_P(CallerRole, WhatACallChangesOfItsRoleEndsWithIt) {
    const std::string role = "' || quote_ident(current_user) || '";
    const std::string changes[] = {
        "DO $$BEGIN EXECUTE 'ALTER ROLE " + role + " SET default_transaction_read_only = on'; END$$",
        "DO $$BEGIN EXECUTE 'ALTER ROLE " + role + " PASSWORD ''otra-clave'''; END$$",
        "DO $$BEGIN EXECUTE 'ALTER ROLE " + role + " SET statement_timeout = 1'; END$$",
        "DO $$BEGIN EXECUTE 'ALTER ROLE " + role + " SET search_path = " + own_.sql_text_user + "'; END$$",
        "DO $$BEGIN EXECUTE 'ALTER ROLE " + role + " IN DATABASE ' || current_database() || "
        "' SET default_transaction_read_only = on'; END$$",
    };
    int written = 0;
    for (const std::string& change : changes) {
        SCOPED_TRACE(change);
        ASSERT_EQ(text(change), "no error");
        EXPECT_EQ(text("INSERT INTO Prueba (Clave) VALUES ('" + std::to_string(written++) + "')"), "no error");
        EXPECT_EQ(report("SELECT COUNT(*)::text AS v FROM Prueba, pg_sleep(0.01)"), std::to_string(written));
        EXPECT_EQ(own("SELECT COUNT(*)::text AS v FROM pg_db_role_setting s JOIN pg_roles r ON r.oid = s.setrole "
                      "WHERE r.rolname = '" + own_.sql_text_user + "'"),
                  "0");
    }
}

// A text that wrote Folio's row and goes on ends at its write limit, undone; the station's
// Folio, waiting for that row, answers within the limit and a second.
TEST_P(CallerRole, AWritingTextHoldsARowNoLongerThanItsWriteLimit) {
    constexpr auto kWriteLimit = 2s;
    const auto folio = [&] {
        return connection().dataset("spFolio").param("Campo", "ConsumoID").param("Serie", "").open().as_integer("Folio");
    };
    ASSERT_EQ(folio(), 1);
    auto holding = std::async(std::launch::async, [&] {
        Connection c = callers_->acquire();
        return testing::failure([&] {
            generic::SQLExecuteCommand(c,
                                       "WITH u AS (UPDATE Folio SET Folio = 1000 WHERE Campo = 'ConsumoID' RETURNING 1) "
                                       "SELECT pg_sleep(50) FROM u",
                                       {false, 60s, 64u << 20, kWriteLimit});
        });
    });
    // Folio's row is held once the text's update shows in the locks.
    const std::string held =
        "SELECT COUNT(*)::text AS v FROM pg_locks l JOIN pg_stat_activity a ON a.pid = l.pid "
        "WHERE l.locktype = 'transactionid' AND a.usename = '" + own_.sql_text_user + "'";
    for (const auto until = Clock::now() + 30s; own(held) == "0" && Clock::now() < until;) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(own(held), "1");
    const auto asked = Clock::now();
    EXPECT_EQ(folio(), 2);
    EXPECT_LE(Clock::now() - asked, kWriteLimit + 1s);
    EXPECT_EQ(holding.get(),
              "EDatabaseError: The statement held the rows it wrote longer than its limit of 2 s; nothing it did was kept");
    // A text that reads for longer than the write limit, writing nothing, runs on.
    EXPECT_EQ(testing::failure([&] {
                  Connection c = callers_->acquire();
                  generic::SQLExecuteCommand(c, "SELECT pg_sleep(3)", {false, 60s, 64u << 20, kWriteLimit});
              }),
              "no error");
}

// With SQLUser naming the server's own login, a caller's text may change the database's defaults;
// the server's later connections still commit to the disk and search the server's tables.
TEST_P(CallerRole, TheServersOwnConnectionsKeepTheirSettingsWhateverTheDatabaseSays) {
    Settings shared = settings();
    shared.sql_text_user = shared.user;
    auto pool = testing::make_test_pool(shared, schema());
    EXPECT_THAT(pool->acquire().prepare_sql_text_role(), HasSubstr("Reports and SQL text run with the server's own rights"));
    for (const char* change : {"synchronous_commit = off", "search_path = elsewhere", "default_transaction_read_only = on"}) {
        Connection c = pool->acquire();
        EXPECT_EQ(testing::failure([&] {
                      generic::SQLExecuteCommand(c, "ALTER DATABASE " + shared.database + " SET " + change, {false, 60s});
                  }),
                  "no error");
    }
    pool->interrupt();  // no connection of before is kept
    auto later = testing::make_test_pool(shared, schema());
    Connection c = later->acquire();
    const auto setting = [&](const std::string& name) {
        return c.dataset(SchemaItem::from_text(ItemKind::Dataset, "", "SELECT current_setting('" + name + "') AS v"))
            .open()
            .as_text("v");
    };
    EXPECT_EQ(setting("synchronous_commit"), "on");
    EXPECT_EQ(setting("search_path"), "public");
    EXPECT_EQ(setting("transaction_read_only"), "off");
    EXPECT_EQ(c.dataset("spFolio").param("Campo", "X").param("Serie", "").open().as_integer("Folio"), 1);
}

INSTANTIATE_TEST_SUITE_P(Drivers, CallerRole, testing::kBothDrivers, testing::driver_case_name);

}  // namespace
}  // namespace zelvantas::data
