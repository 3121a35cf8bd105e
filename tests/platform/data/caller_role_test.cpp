// On PostgreSQL, nothing one call of caller SQL does outlives it: objects it plants never shadow
// the server's tables for later calls, what it changes of its role (settings, password) is set
// back before the next call, a text that holds rows it wrote ends at its write limit, and the
// durability the server relies on holds whatever the database's defaults say. The role holds on
// the server's tables and functions the rights the server grants it and no others.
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
    // A statement run with the server's own rights.
    void as_server(const std::string& sql) {
        connection().command(SchemaItem::from_text(ItemKind::Command, "", sql)).execute();
    }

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

// Rights on the server's objects given to the role by hand, beyond reading and writing the rows:
// SQL text is refused while the role holds one, whoever gave it. A start takes back those given
// by the server's login, after which the text the right allowed is denied; it cannot take back
// those of another grantor or of PUBLIC, and refuses reports and SQL text until they are gone.
TEST_P(CallerRole, RightsGivenByHandAreTakenBackOrRefuseTheRole) {
    const std::string role = schema_name();  // named as its schema
    const std::string grantor = "\"" + own_.database + "_grantor\"";
    as_server("CREATE ROLE " + grantor + " NOLOGIN");
    ASSERT_EQ(text("CREATE TABLE " + schema_name() + ".propia (ClienteID INTEGER, Importe NUMERIC, Facturado INTEGER)"),
              "no error");
    ASSERT_EQ(text("CREATE FUNCTION " + schema_name() +
                   ".nada() RETURNS trigger LANGUAGE plpgsql AS 'BEGIN RETURN NULL; END'"),
              "no error");
    const struct {
        std::string right, use;
    } rights[] = {
        {"TRUNCATE ON Consumo", "TRUNCATE Consumo"},
        {"TRIGGER ON Consumo",
         "CREATE TRIGGER plantado AFTER INSERT ON Consumo FOR EACH STATEMENT EXECUTE FUNCTION " + schema_name() +
             ".nada()"},
        {"REFERENCES ON SaldoCliente",
         "CREATE TABLE " + schema_name() + ".referida (ClienteID INTEGER REFERENCES SaldoCliente)"},
        {"UPDATE (Consumos) ON SaldoCliente", "UPDATE SaldoCliente SET Consumos = 1"},
        {"INSERT (ClienteID, Consumos) ON SaldoCliente",
         "INSERT INTO SaldoCliente (ClienteID, Consumos) VALUES (1, 1)"},
        {"EXECUTE ON FUNCTION SaldoCliente_Consumo()",
         "CREATE TRIGGER plantado AFTER INSERT ON " + schema_name() +
             ".propia REFERENCING NEW TABLE AS escritas FOR EACH STATEMENT EXECUTE FUNCTION SaldoCliente_Consumo()"},
    };
    const std::string refused_text =
        "EDatabaseError: The role that SQLUser names holds rights on the objects of the schema public that the "
        "server does not grant it";
    const std::string refused_start =
        "Reports and SQL text are refused: the role " + role +
        " that SQLUser names holds rights on the objects of the schema public that the server does not grant it and "
        "cannot take back (granted by another role or to PUBLIC: on a table, a column or a sequence, or to run a "
        "function with its owner's rights; or an object there that it owns)";
    for (const auto& right : rights) {
        SCOPED_TRACE(right.right);
        as_server("GRANT " + right.right + " TO " + role);
        EXPECT_EQ(text(right.use), refused_text);
        EXPECT_EQ(callers_->acquire().prepare_sql_text_role(), "");
        EXPECT_THAT(text(right.use), HasSubstr("permission denied"));

        as_server("GRANT " + right.right + " TO " + grantor + " WITH GRANT OPTION");
        as_server("DO $$BEGIN SET LOCAL ROLE " + grantor + "; GRANT " + right.right + " TO " + role + "; END$$");
        EXPECT_EQ(text(right.use), refused_text);
        EXPECT_EQ(callers_->acquire().prepare_sql_text_role(), refused_start);
        as_server("REVOKE " + right.right + " FROM " + grantor + " CASCADE");

        as_server("GRANT " + right.right + " TO PUBLIC");
        EXPECT_EQ(callers_->acquire().prepare_sql_text_role(), refused_start);
        EXPECT_EQ(text(right.use), refused_text);
        as_server("REVOKE " + right.right + " FROM PUBLIC");
        EXPECT_EQ(callers_->acquire().prepare_sql_text_role(), "");
    }
    // Objects of the schema public the role would own: a table; the function the sums' triggers
    // call, which it could replace; the type of the amounts and the collation of the keys, which it
    // could alter so that the server's writes and reads fail.
    for (const char* object :
         {"FUNCTION SaldoCliente_suma(SaldoCliente[])", "DOMAIN decimal_real", "COLLATION nocase", "TABLE Prueba"}) {
        SCOPED_TRACE(object);
        as_server("ALTER " + std::string(object) + " OWNER TO " + role);
        EXPECT_EQ(callers_->acquire().prepare_sql_text_role(), refused_start);
        EXPECT_EQ(text("SELECT 1"), refused_text);
        as_server("ALTER " + std::string(object) + " OWNER TO CURRENT_USER");
        EXPECT_EQ(callers_->acquire().prepare_sql_text_role(), "");
        EXPECT_EQ(text("SELECT 1"), "no error");
    }
}

// The customer sums' trigger functions write SaldoCliente with their owner's rights: a caller's
// trigger on a table of its own, whose rows it chooses, cannot run them.
TEST_P(CallerRole, ACallersTriggerCannotRunTheSumsFunctions) {
    const std::string table = schema_name() + ".propia";
    ASSERT_EQ(text("CREATE TABLE " + table + " (ClienteID INTEGER, Importe NUMERIC, Facturado INTEGER, Status TEXT, "
                   "Cargo NUMERIC, Abono NUMERIC)"),
              "no error");
    for (const char* function :
         {"SaldoCliente_Consumo()", "SaldoCliente_Cupon()", "SaldoCliente_Movimiento()", "SaldoCliente_Cliente()"}) {
        SCOPED_TRACE(function);
        EXPECT_THAT(text("CREATE TRIGGER plantado AFTER INSERT ON " + table +
                         " REFERENCING NEW TABLE AS escritas FOR EACH STATEMENT EXECUTE FUNCTION " + function),
                    HasSubstr("permission denied for function"));
    }
    EXPECT_EQ(text("INSERT INTO " + table + " VALUES (7, 1000, 0, 'A', 1000, 0)"), "no error");
    EXPECT_EQ(own("SELECT COUNT(*)::text AS v FROM SaldoCliente"), "0");
}

INSTANTIATE_TEST_SUITE_P(Drivers, CallerRole, testing::kBothDrivers, testing::driver_case_name);

}  // namespace
}  // namespace zelvantas::data
