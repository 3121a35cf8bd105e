// Statements whose SQL comes from callers (reports, the SQL-text operations): they read beside
// the writers, end at their time limit or when the pool is interrupted, cannot reach beyond the
// statement, and leave the connection as they found it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "database_fixture.hpp"
#include "platform/data/connection.hpp"
#include "platform/data/generic_operations.hpp"
#include "platform/data/row_stream.hpp"
#include "platform/data/statement_check.hpp"
#include "platform/system/error.hpp"
#include "support/error_text.hpp"
#include "support/resident_size.hpp"
#include "support/sanitizers.hpp"
#include "support/temp_folder.hpp"

namespace zelvantas::data {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;

constexpr const char* kEndless =
    "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT COUNT(*) AS n FROM r";

TEST(StatementCheck, RefusesWhatActsBeyondTheStatement) {
    struct Case {
        const char* sql;
        bool query_only;
        const char* refusal;  // empty: allowed
    };
    const Case cases[] = {
        {"SELECT 1", true, ""},
        {"  -- a note\n/* and /* nested */ one */ WITH a AS (SELECT 1) SELECT * FROM a", true, ""},
        {"(SELECT 1) UNION (SELECT 2)", true, ""},
        {"VALUES (1)", true, ""},
        {"SELECT 'pg_terminate_backend(1)', $$pg_advisory_lock$$, $t$ pg_cancel_backend $t$, E'\\'pg_reload_conf'",
         true, ""},
        {"SELECT x AS \"Pg_Terminate_Backend\" FROM t", true, ""},  // quoted: another name
        {"SELECT $1::int", true, ""},
        {"DELETE FROM t", false, ""},
        {"DEALLOCATE ALL", true, "Only queries are allowed"},
        {"SET search_path TO otro", true, "Only queries are allowed"},
        {"LISTEN canal", true, "Only queries are allowed"},
        {"-- nothing\n", true, "The statement is empty"},
        {"SELECT pg_terminate_backend(pid) FROM pg_stat_activity", true, "pg_terminate_backend is not allowed"},
        {"SELECT PG_CATALOG.PG_CANCEL_BACKEND(1)", false, "pg_cancel_backend is not allowed"},
        {"SELECT \"pg_terminate_backend\"(1)", true, "pg_terminate_backend is not allowed"},
        {"SELECT pg_advisory_lock(1)", true, "pg_advisory_lock is not allowed"},
        {"SELECT pg_try_advisory_lock_shared(1)", false, "pg_try_advisory_lock_shared is not allowed"},
        {"SELECT pg_advisory_xact_lock(1)", true, "pg_advisory_xact_lock is not allowed"},
        {"SELECT pg_advisory_xact_lock_shared(1, 2)", true, "pg_advisory_xact_lock_shared is not allowed"},
        {"SELECT pg_try_advisory_xact_lock(1)", true, "pg_try_advisory_xact_lock is not allowed"},
        {"SELECT Pg_Catalog.PG_TRY_ADVISORY_XACT_LOCK_SHARED(1)", true,
         "pg_try_advisory_xact_lock_shared is not allowed"},
        {"SELECT pg_advisory_unlock_all()", false, "pg_advisory_unlock_all is not allowed"},
        {"SELECT 1 AS pg_advisory", true, ""},  // a name that is no advisory function
        {"SELECT query_to_xml('SELECT 1', true, true, '')", true, "query_to_xml is not allowed"},
        {"SELECT 'a' /* ' */ , pg_reload_conf()", true, "pg_reload_conf is not allowed"},
        {"SELECT -- a line comment ends at a carriage return too\r pg_terminate_backend(1)", true,
         "pg_terminate_backend is not allowed"},
        {"SELECT U&\"\\0070g_terminate_backend\"(1)", true, "Unicode escapes"},
        {"ALTER ROLE CURRENT_USER SET synchronous_commit = off", false, "Changing a role is not allowed"},
        {"/* a */ alter USER x PASSWORD 'y'", false, "Changing a role is not allowed"},
        {"ALTER TABLE t ADD COLUMN role INTEGER", false, ""},
    };
    for (const Case& c : cases) {
        const std::string failure = testing::failure([&] { check_outside_statement(c.sql, c.query_only); });
        if (*c.refusal) EXPECT_THAT(failure, HasSubstr(c.refusal)) << c.sql;
        else EXPECT_EQ(failure, "no error") << c.sql;
    }
}

class OutsideStatements : public DataLayerTest {
protected:
    void run_outside(Connection& c, const std::string& sql, OutsideStatement how) {
        c.dataset(SchemaItem::from_text(ItemKind::Dataset, "", sql)).open_outside(how);
    }
    int total(Connection& c) { return c.dataset("Cuenta").open().as_integer("Total"); }
};

TEST_P(OutsideStatements, AReportLeavesTheWritersTurnFree) {
    insert("a");
    Connection reader = connection();
    run_outside(reader, "SELECT COUNT(*) AS n FROM Prueba", {true, 60s});
    // The reader stays lent: a write on another connection goes through at once.
    insert("b");
    EXPECT_EQ(total(reader), 2);
}

TEST_P(OutsideStatements, EndlessStatementsEndAtTheirTimeLimit) {
    Connection c = connection();
    for (const bool read_only : {true, false}) {
        const std::string failure = testing::failure([&] { run_outside(c, kEndless, {read_only, 1s}); });
        EXPECT_THAT(failure, HasSubstr(driver() == Driver::SQLite ? "ran longer than its time limit of 1 s"
                                                                   : "statement timeout"))
            << read_only;
        // The connection goes on serving, without a limit left behind.
        EXPECT_FALSE(c.in_transaction());
        EXPECT_EQ(total(c), 0);
    }
    insert("a");
    EXPECT_EQ(count(), 1);
}

// Statements that would build far more than their memory limit (200 MB of rows, one value of
// 20 MB) end with an error once their result passes it, reports and SQL text alike, and leave
// the process about as large as it was.
TEST_P(OutsideStatements, AResultPastItsMemoryLimitEndsWithAClearError) {
    constexpr std::size_t kLimit = 8u << 20;
    const bool sqlite = driver() == Driver::SQLite;
    const std::string many_rows =
        sqlite ? "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 200000) "
                 "SELECT randomblob(1000) AS b FROM r"
               : "SELECT repeat('x', 1000) AS b FROM generate_series(1, 200000)";
    const std::string one_value = sqlite ? "SELECT randomblob(20000000) AS b" : "SELECT repeat('x', 20000000) AS b";
    const testing::PeakGrowth growth;
    {
        Connection c = connection();
        for (const std::string& sql : {many_rows, one_value}) {
            for (const bool read_only : {true, false}) {
                EXPECT_THAT(testing::failure([&] { run_outside(c, sql, {read_only, 60s, kLimit}); }),
                            HasSubstr("The result of the statement is larger than the 8 MiB it may take in memory"))
                    << sql << " " << read_only;
                EXPECT_FALSE(c.in_transaction());
            }
        }
    }
    if (!testing::kAddressSanitizer && growth.resettable()) {
        EXPECT_LE(growth.mib(), 64u);  // the 8 MiB, one value of 20 MB and its copies: not 200 MB
        EXPECT_LE(growth.now_mib(), 16u);
    }
    // The pool goes on serving, with the limits of the schema's statements.
    Connection c = connection();
    c.command("InsertaBinario").param("Clave", 1).param("Datos", Bytes{std::string(10u << 20, 'b')}).execute();
    EXPECT_EQ(c.dataset("BuscaBinario").param("Clave", 1).open().as_integer("Largo"), 10 << 20);
    run_outside(c, "SELECT COUNT(*) AS n FROM PruebaBinaria", {true, 60s, kLimit});
}

TEST_P(OutsideStatements, AnInterruptedPoolEndsTheRunningStatementAndRefusesTheRest) {
    auto pool = make_pool(settings(), schema());
    std::string failure;
    {
        Connection c = pool->acquire();
        // The time limit only keeps a lost interrupt from holding the test for long.
        std::thread endless([&] { failure = testing::failure([&] { run_outside(c, kEndless, {true, 120s}); }); });
        pool->interrupt();
        endless.join();
    }
    EXPECT_NE(failure, "no error");
    EXPECT_THAT(testing::failure([&] { pool->acquire(); }), HasSubstr("The server is stopping"));
    EXPECT_EQ(pool->open_connections(), 0u);  // the interrupted connection was closed, not kept
}

TEST_P(OutsideStatements, SqlTextCannotReachOtherFilesOrChangeTheConnection) {
    if (driver() != Driver::SQLite) GTEST_SKIP() << "SQLite's own statements";
    const testing::TempFolder folder;
    const std::string other = folder.file("otra.db");
    Connection c = connection();
    // Refused when prepared, or, for VACUUM, as it runs: a text that writes runs in a transaction
    // of its own, where VACUUM cannot.
    const auto refused = ::testing::AnyOf(HasSubstr("not authorized"), HasSubstr("authorization denied"),
                                          HasSubstr("cannot VACUUM from within a transaction"));
    for (const std::string& sql : {"ATTACH DATABASE '" + other + "' AS otra", "VACUUM INTO '" + other + "'",
                                   std::string("VACUUM"), std::string("PRAGMA journal_mode = DELETE"),
                                   std::string("PRAGMA query_only = 1"), std::string("BEGIN"),
                                   std::string("SELECT load_extension('/lib/x86_64-linux-gnu/libm.so.6')"),
                                   std::string("SELECT hex(fts3_tokenizer('simple'))"),
                                   std::string("SELECT fts3_tokenizer('evil', x'4141414141414141')"),
                                   std::string("CREATE VIRTUAL TABLE temp.fz USING fts3(tokenize=simple)"),
                                   std::string("CREATE VIRTUAL TABLE fz USING rtree(id, x0, x1)")}) {
        EXPECT_THAT(testing::failure([&] { generic::SQLExecuteCommand(c, sql, {false, 60s}); }), refused) << sql;
        EXPECT_THAT(testing::failure([&] { generic::SQLGetData(c, sql, -1, {false, 60s}); }), refused) << sql;
    }
    EXPECT_FALSE(std::filesystem::exists(other));
    EXPECT_FALSE(c.in_transaction());
    // What the operations are for still works.
    EXPECT_EQ(generic::SQLExecuteCommand(c, "INSERT INTO Prueba (Clave) VALUES ('a')", {false, 60s}), 1);
    EXPECT_EQ(total(c), 1);
}

// A trigger runs within the statement that fires it, outside any authorizer: the addresses of the
// full-text module stay out of reach there too, and the database's own tables stay unwritable.
TEST_P(OutsideStatements, TriggersAndRawWritesCannotReachTheLibrary) {
    if (driver() != Driver::SQLite) GTEST_SKIP() << "SQLite's own functions";
    Connection c = connection();
    generic::SQLExecuteCommand(c,
                               "CREATE TRIGGER Apunta AFTER INSERT ON Prueba BEGIN "
                               "UPDATE Prueba SET Nombre = hex(fts3_tokenizer('simple')) WHERE Clave = new.Clave; END",
                               {false, 60s});
    EXPECT_THAT(testing::failure([&] { insert("a"); }), HasSubstr("The function fts3_tokenizer is not allowed"));
    EXPECT_EQ(total(c), 0);
    // Defensive mode: no statement, of the schema or not, writes the schema table.
    const auto schema_statement = [&](const char* sql) {
        c.command(SchemaItem::from_text(ItemKind::Command, "", sql)).execute();
    };
    EXPECT_THAT(testing::failure([&] {
                    schema_statement("PRAGMA writable_schema = 1");
                    schema_statement("UPDATE sqlite_master SET sql = 'x' WHERE name = 'Prueba'");
                }),
                HasSubstr("may not be modified"));
}

TEST_P(OutsideStatements, SessionStateLeftByATextIsGoneBeforeTheNextStatement) {
    if (driver() != Driver::PostgreSQL) GTEST_SKIP() << "PostgreSQL's session state";
    Connection c = connection();
    Connection other = connection();
    EXPECT_EQ(total(c), 0);  // its statement is prepared now
    for (const char* sql : {"DEALLOCATE ALL", "SET search_path TO nadie", "PREPARE zv1 AS SELECT 1",
                            "SET statement_timeout = 1"}) {
        generic::SQLExecuteCommand(c, sql, {false, 60s});
        EXPECT_EQ(total(c), 0) << sql;
    }
    // Refused before it runs: another connection would wait for the lock.
    EXPECT_THAT(testing::failure([&] { generic::SQLGetData(c, "SELECT pg_advisory_lock(7)", -1, {false, 60s}); }),
                HasSubstr("not allowed"));
    const auto locks = read_row_stream(
        generic::SQLGetData(other, "SELECT COUNT(*) AS n FROM pg_locks WHERE locktype = 'advisory' AND database = (SELECT oid FROM pg_database WHERE datname = current_database())", -1, {false, 60s}));
    EXPECT_EQ(value_as_text(locks.at(0).rows.at(0).at(0)), "0");
    // A report: only a query, in a read-only transaction, and the connection reset after it.
    for (const char* sql : {"DEALLOCATE ALL", "SELECT pg_terminate_backend(pg_backend_pid())",
                            "SELECT set_config('search_path', 'nadie', false) AS x"}) {
        try {
            run_outside(c, sql, {true, 60s});
        } catch (const Error&) {
        }
        EXPECT_EQ(total(c), 0) << sql;
        EXPECT_EQ(total(other), 0) << sql;
    }
}

TEST_P(OutsideStatements, AStatementTheSessionLostIsPreparedAgain) {
    if (driver() != Driver::PostgreSQL) GTEST_SKIP() << "PostgreSQL's prepared statements";
    Connection c = connection();
    EXPECT_EQ(total(c), 0);
    c.command(SchemaItem::from_text(ItemKind::Command, "", "DEALLOCATE ALL")).execute();
    EXPECT_EQ(total(c), 0);
}

INSTANTIATE_TEST_SUITE_P(Drivers, OutsideStatements, testing::kBothDrivers, testing::driver_case_name);

}  // namespace
}  // namespace zelvantas::data
