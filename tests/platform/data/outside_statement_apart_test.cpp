// Statements whose SQL comes from callers run apart from every other call: what they leave in
// their session ends with them, their temporary tables live on the disk within a bound, a text that writes holds
// the station writers up no longer than its write limit, the time limit holds however heavy each
// step is, and their rows and stream are charged to the call's memory as they grow.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "database_fixture.hpp"
#include "platform/data/connection.hpp"
#include "platform/data/generic_operations.hpp"
#include "platform/data/row_stream.hpp"
#include "platform/system/error.hpp"
#include "support/error_text.hpp"
#include "support/resident_size.hpp"
#include "support/sanitizers.hpp"

namespace zelvantas::data {
namespace {

using ::testing::AnyOf;
using ::testing::HasSubstr;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class OutsideStatementsApart : public DataLayerTest {
protected:
    bool sqlite() const { return driver() == Driver::SQLite; }
    int total() {
        Connection c = connection();
        return total(c);
    }
    int total(Connection& c) { return c.dataset("Cuenta").open().as_integer("Total"); }
    std::string name_of(const std::string& clave) {
        return connection().dataset("Busca").param("Clave", clave).open().as_text("Nombre");
    }
};

// A trigger, table or view a text makes for its session dies with the call: the next call and
// every station write see the database as it is.
TEST_P(OutsideStatementsApart, WhatATextLeavesInItsSessionEndsWithIt) {
    const std::string trigger =
        sqlite() ? "CREATE TEMP TRIGGER Cambia AFTER INSERT ON main.Prueba BEGIN "
                   "UPDATE Prueba SET Nombre = 'cambiado' WHERE Clave = NEW.Clave; END"
                 : "CREATE TEMP VIEW Cambia AS SELECT 1 AS n";
    Connection c = connection();
    generic::SQLExecuteCommand(c, trigger, {false, 60s});
    generic::SQLExecuteCommand(c, "CREATE TEMP TABLE Temporal AS SELECT 1 AS n", {false, 60s});
    c.command("Inserta").param("Clave", "a").param("Nombre", "propio").execute();
    generic::SQLExecuteCommand(c, "INSERT INTO Prueba (Clave, Nombre) VALUES ('b', 'propio')", {false, 60s});
    EXPECT_EQ(name_of("a"), "propio");
    EXPECT_EQ(name_of("b"), "propio");
    for (const char* sql : {"SELECT n FROM Temporal", "SELECT n FROM Cambia"})
        EXPECT_THAT(testing::failure([&] { generic::SQLGetData(c, sql, -1, {false, 60s}); }),
                    AnyOf(HasSubstr("no such table"), HasSubstr("does not exist")))
            << sql;
}

// Three temporary tables of 300 MB each go to files that close with their call, not into the
// server's memory.
TEST_P(OutsideStatementsApart, TemporaryTablesLiveOnTheDisk) {
    if (!sqlite()) GTEST_SKIP() << "the server's own memory holds SQLite's temporary storage";
    if (testing::kAddressSanitizer) GTEST_SKIP() << "the sanitizer's allocator keeps what was freed";
    const testing::PeakGrowth growth;
    if (!growth.resettable()) GTEST_SKIP() << "the peak resident size cannot be reset here";
    Connection c = connection();
    for (int i = 0; i < 3; ++i) {
        // A write limit that a busy machine may reach: the table is made in full or not at all,
        // and neither leaves it in memory.
        const std::string failure = testing::failure([&] {
            generic::SQLExecuteCommand(c,
                                       "CREATE TEMP TABLE Grande AS WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL "
                                       "SELECT n + 1 FROM r WHERE n < 300000) SELECT n, randomblob(1000) AS b FROM r",
                                       {false, 60s, 64u << 20, 60s});
        });
        EXPECT_EQ(failure, "no error");
    }
    EXPECT_LE(growth.now_mib(), 64u);
    EXPECT_LE(growth.mib(), 64u);
}

// The bytes this process holds in files already deleted: SQLite's temporary files while their
// connection lives.
std::uintmax_t held_in_deleted_files() {
    std::uintmax_t held = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code gone;
        const std::string target = std::filesystem::read_symlink(entry.path(), gone).string();
        struct stat file {};
        if (!gone && target.ends_with(" (deleted)") && ::stat(entry.path().c_str(), &file) == 0 && S_ISREG(file.st_mode))
            held += std::uintmax_t(file.st_blocks) * 512;
    }
    return held;
}

// A report's sort that spills, a report's DISTINCT and a text's temporary table, 30 MB each, past
// a limit of 1 MiB on what they write: each ends with a clear error instead of filling the disk,
// and its files are gone with it. Within 256 MiB the sort and the table run; the DISTINCT fills
// its temporary index in random order, writing each page many times over, and stays refused.
TEST_P(OutsideStatementsApart, DiskWritesPastTheirLimitEndTheStatement) {
    if (!sqlite()) GTEST_SKIP() << "PostgreSQL bounds them by temp_file_limit, which its administrator sets";
    const std::string rows =
        "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 30000) "
        "SELECT n, randomblob(1000) AS b FROM r";
    struct Case {
        const char* what;
        bool read_only;
        std::string sql;
        const char* within_256_mib;
    };
    const std::string past_256_mib = "EDatabaseError: The statement wrote more than its limit of 256 MiB to the disk";
    const Case cases[] = {
        {"a report's sort", true, "SELECT MAX(n) AS n FROM (" + rows + " ORDER BY b)", "no error"},
        {"a report's DISTINCT", true, "SELECT COUNT(*) AS n FROM (SELECT DISTINCT b FROM (" + rows + "))",
         past_256_mib.c_str()},
        {"a text's temporary table", false, "CREATE TEMP TABLE Grande AS " + rows, "no error"},
    };
    Connection c = connection();
    const std::uintmax_t held_before = held_in_deleted_files();
    for (const Case& k : cases) {
        OutsideStatement how{k.read_only, 60s};
        how.write_limit = 60s;
        const auto run = [&](std::size_t limit) {
            how.disk_writes_limit = limit;
            return testing::failure([&] {
                if (k.read_only) generic::SQLGetData(c, k.sql, -1, how);
                else generic::SQLExecuteCommand(c, k.sql, how);
            });
        };
        EXPECT_EQ(run(std::size_t{1} << 20), "EDatabaseError: The statement wrote more than its limit of 1 MiB to the disk")
            << k.what;
        EXPECT_EQ(held_in_deleted_files(), held_before) << k.what;
        EXPECT_EQ(run(std::size_t{256} << 20), k.within_256_mib) << k.what;
    }
}

// An endless text that writes holds the writer's turn for its write limit, then ends with its
// work undone; the station writers waiting behind it then go on, none failing and none waiting
// past the limit and a second (the time for the text's rollback and their own commit; more in a
// sanitized build, where that work is slower).
TEST_P(OutsideStatementsApart, AWritingTextHoldsTheWritersNoLongerThanItsWriteLimit) {
    if (!sqlite()) GTEST_SKIP() << "one writer at a time is SQLite's";
    constexpr auto kWriteLimit = 2s;
    constexpr int kWriters = 16;
    std::atomic<bool> text_running{true};
    std::atomic<int> failures{0};
    std::atomic<long long> longest_ms{0};
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            for (int i = 0; text_running || i < 2; ++i) {
                const auto began = Clock::now();
                try {
                    Connection connection = pool_->acquire();
                    Transaction transaction(connection);
                    connection.command("Inserta")
                        .param("Clave", std::to_string(w) + "-" + std::to_string(i))
                        .param("Cantidad", 1)
                        .execute();
                    transaction.commit();
                } catch (const std::exception&) {
                    ++failures;
                }
                const long long ms =
                    std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began).count();
                long long seen = longest_ms;
                while (ms > seen && !longest_ms.compare_exchange_weak(seen, ms)) {
                }
            }
        });
    }
    std::this_thread::sleep_for(200ms);  // the writers at work before the text comes
    Connection c = connection();
    const std::string failure = testing::failure([&] {
        generic::SQLExecuteCommand(c,
                                   "INSERT INTO Prueba (Clave, Cantidad) SELECT 'texto-' || n, 2 FROM "
                                   "(WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT n FROM r)",
                                   {false, 60s, 64u << 20, kWriteLimit});
    });
    text_running = false;
    for (auto& writer : writers) writer.join();
    EXPECT_EQ(failure,
              "EDatabaseError: The statement held the database's write lock longer than its limit of 2 s; "
              "nothing it did was kept");
    EXPECT_EQ(failures, 0);
    EXPECT_LE(longest_ms,
              std::chrono::duration_cast<std::chrono::milliseconds>(kWriteLimit + 1s * testing::kSlowdown).count());
    EXPECT_EQ(connection().dataset(SchemaItem::from_text(ItemKind::Dataset, "",
                                                         "SELECT COUNT(*) AS n FROM Prueba WHERE Cantidad = 2"))
                  .open()
                  .as_integer("n"),
              0);
    // A text that writes within its limit is kept.
    EXPECT_EQ(generic::SQLExecuteCommand(c, "UPDATE Prueba SET Cantidad = 3 WHERE Clave = '0-0'",
                                         {false, 60s, 64u << 20, kWriteLimit}),
              1);
}

// Each step of this statement builds and rewrites a value of several megabytes: counting steps
// between looks at the clock would let it run far past its limit.
TEST_P(OutsideStatementsApart, TheTimeLimitHoldsHoweverHeavyEachStepIs) {
    constexpr auto kLimit = 2s;
    const std::string heavy =
        sqlite() ? "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) "
                   "SELECT SUM(length(replace(zeroblob(8000000), x'00', x'0101'))) AS n FROM r"
                 : "SELECT SUM(length(replace(repeat('x', 8000000), 'x', 'yy'))) AS n FROM generate_series(1, 100000000)";
    Connection c = connection();
    for (const bool read_only : {true, false}) {
        const auto began = Clock::now();
        const std::string failure = testing::failure(
            [&] { c.dataset(SchemaItem::from_text(ItemKind::Dataset, "", heavy)).open_outside({read_only, kLimit}); });
        const auto took = Clock::now() - began;
        EXPECT_THAT(failure, AnyOf(HasSubstr("ran longer than its time limit of 2 s"), HasSubstr("statement timeout")))
            << read_only;
        EXPECT_LE(took, kLimit + kLimit / 2 * testing::kSlowdown) << read_only;
    }
}

// The rows read and the stream written of them go to the call's charge as they grow; a charge
// that refuses ends the call with its own error.
TEST_P(OutsideStatementsApart, RowsAndTheirStreamAreChargedToTheCall) {
    const std::string sixty_values =
        sqlite() ? "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 60) "
                   "SELECT randomblob(1000000) AS b FROM r"
                 : "SELECT repeat('x', 1000000) AS b FROM generate_series(1, 60)";
    Connection c = connection();
    std::size_t charged = 0;
    OutsideStatement how{false, 60s};
    how.charge = [&](std::size_t bytes) { charged += bytes; };
    EXPECT_EQ(read_row_stream(generic::SQLGetData(c, sixty_values, -1, how)).at(0).rows.size(), 60u);
    EXPECT_GE(charged, 2u * 58'000'000u);  // rows and stream, less what waits for a step
    how.charge = [&](std::size_t bytes) {
        charged += bytes;
        if (charged > (100u << 20)) throw Error("EROException", "Server busy");
    };
    charged = 0;
    EXPECT_EQ(testing::failure([&] { generic::SQLGetData(c, sixty_values, -1, how); }), "EROException: Server busy");
}

// On PostgreSQL a text runs as the role of reports and SQL text: whatever route it takes to run
// other SQL (a DO block, a function of its own, the query inside ts_rewrite), it cannot end the
// server's sessions, keeps no lock past its call, and cannot change the database's or a role's
// settings.
TEST_P(OutsideStatementsApart, NoRouteReachesBeyondTheRolesRights) {
    if (sqlite()) GTEST_SKIP() << "PostgreSQL's roles";
    Connection other = connection();
    EXPECT_EQ(total(other), 0);
    const auto advisory_locks = [&] {
        return other
            .dataset(SchemaItem::from_text(ItemKind::Dataset, "",
                                           "SELECT COUNT(*) AS n FROM pg_locks l JOIN pg_database d ON d.oid = l.database "
                                           "WHERE l.locktype = 'advisory' AND d.datname = current_database()"))
            .open()
            .as_integer("n");
    };
    const std::string others = "FROM pg_stat_activity WHERE usename <> current_user AND datname = current_database()";
    // What a caller makes goes to the role's schema, named in full.
    const std::string own = "\"" + settings().sql_text_user + "\".";
    struct Case {
        std::string sql;
        const char* refusal;  // empty: it runs
    };
    const Case cases[] = {
        {"DO $$BEGIN PERFORM pg_advisory_lock(7); END$$", ""},
        {"DO $$BEGIN PERFORM pg_terminate_backend(pid) " + others + "; END$$", "to terminate"},
        {"SELECT ts_rewrite('a'::tsquery, 'SELECT ''a''::tsquery, ''b''::tsquery FROM (SELECT pg_advisory_lock(8)) l')",
         ""},
        {"SELECT ts_rewrite('a'::tsquery, 'SELECT pg_terminate_backend(pid)::text::tsquery, ''b''::tsquery " + others +
             "')",
         "to terminate"},
        {"CREATE FUNCTION " + own + "suelta() RETURNS int LANGUAGE sql AS 'SELECT pg_terminate_backend(pid)::int " + others +
             " LIMIT 1'",
         ""},
        {"SELECT " + own + "suelta()", "to terminate"},
        {"ALTER DATABASE " + settings().database + " SET synchronous_commit = off", "must be owner"},
        {"DO $$BEGIN EXECUTE 'ALTER DATABASE ' || current_database() || ' SET synchronous_commit = off'; END$$",
         "must be owner"},
        {"ALTER ROLE CURRENT_USER SET synchronous_commit = off", "Changing a role is not allowed"},
        {"CREATE TRIGGER suma BEFORE INSERT ON Prueba FOR EACH ROW EXECUTE FUNCTION " + own + "suelta()",
         "permission denied"},
        {"DROP TABLE Prueba", "must be owner"},
    };
    Connection c = connection();
    for (const Case& k : cases) {
        const std::string failure = testing::failure([&] { generic::SQLExecuteCommand(c, k.sql, {false, 60s}); });
        if (*k.refusal) EXPECT_THAT(failure, HasSubstr(k.refusal)) << k.sql;
        else EXPECT_EQ(failure, "no error") << k.sql;
        EXPECT_EQ(advisory_locks(), 0) << k.sql;
        EXPECT_EQ(total(other), 0) << k.sql;
    }
    // Its own tables live in its own schema, named in full; the application's take its rows.
    generic::SQLExecuteCommand(c, "CREATE TABLE " + own + "Propia (n INTEGER)", {false, 60s});
    EXPECT_EQ(generic::SQLExecuteCommand(c, "INSERT INTO " + own + "Propia SELECT Cantidad FROM Prueba", {false, 60s}),
              0);
    EXPECT_EQ(generic::SQLExecuteCommand(c, "INSERT INTO Prueba (Clave) VALUES ('a')", {false, 60s}), 1);
    EXPECT_EQ(total(other), 1);
}

// A role the server cannot sign in as (its password unset or wrong in SQLPassword) is said at
// start, naming the setting to mend; the role stays as it was made.
TEST_P(OutsideStatementsApart, ARoleThatCannotSignInIsSaidAtStart) {
    if (sqlite()) GTEST_SKIP() << "PostgreSQL's roles";
    EXPECT_EQ(connection().prepare_sql_text_role(), "");
    for (const std::string password : {"", "not-its-password"}) {
        Settings wrong = settings();
        wrong.sql_text_password = password;
        Connection c = testing::make_test_pool(wrong, schema())->acquire();
        const std::string said = c.prepare_sql_text_role();
        EXPECT_THAT(said, HasSubstr("Reports and SQL text fail until the role \"zelvantas_sql\" that SQLUser names can "
                                    "sign in: set its password in SQLPassword (")) << password;
    }
    EXPECT_EQ(connection().prepare_sql_text_role(), "");
}

INSTANTIATE_TEST_SUITE_P(Drivers, OutsideStatementsApart, testing::kBothDrivers, testing::driver_case_name);

}  // namespace
}  // namespace zelvantas::data
