// What a connection commits stays whole: read back by the other connections of the pool, copied
// into the database file when the last connection closes, kept when a large transaction that
// had to write part of its work early fails while other connections commit, and kept when the
// process dies right after the commit was answered.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "database_fixture.hpp"
#include "platform/data/connection.hpp"
#include "support/error_text.hpp"
#include "support/test_pool.hpp"

namespace zelvantas::data {
namespace {

class CommittedData : public DataLayerTest {
protected:
    // SQLite's own check of the database file, read through a plain connection of its own.
    void expect_whole_file() const {
        if (driver() != Driver::SQLite) return;
        EXPECT_EQ(integrity_check(), "ok");
    }
    std::string integrity_check() const {
        sqlite3* plain = nullptr;
        EXPECT_EQ(sqlite3_open_v2(settings().database.c_str(), &plain, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(plain, "PRAGMA integrity_check", -1, &statement, nullptr), SQLITE_OK);
        EXPECT_EQ(sqlite3_step(statement), SQLITE_ROW);
        const std::string value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        sqlite3_finalize(statement);
        sqlite3_close(plain);
        return value;
    }

    // The size of the database's log, 0 when there is none.
    std::uintmax_t log_size() const {
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(settings().database + "-wal", error);
        return error ? 0 : size;
    }

    // The number of rows, the sum of Cantidad and the shortest Nombre of the rows whose Clave
    // starts with `prefix`, as "count/sum/length".
    std::string summary(const std::string& prefix) {
        Connection c = connection();
        Dataset d = c.dataset(SchemaItem::from_text(
            ItemKind::Dataset, "",
            "SELECT COUNT(*) AS n, COALESCE(SUM(Cantidad), 0) AS total, COALESCE(MIN(length(Nombre)), 0) AS largo "
            "FROM Prueba WHERE Clave LIKE :Prefijo"));
        d.param("Prefijo", prefix + "%").open();
        return d.as_text("n") + "/" + d.as_text("total") + "/" + d.as_text("largo");
    }
};

std::string expected_summary(int rows, int name_length) {
    return std::to_string(rows) + "/" + std::to_string(std::int64_t(rows) * (rows - 1) / 2) + "/" +
           std::to_string(name_length);
}

TEST_P(CommittedData, IsReadBackByOtherConnectionsAndAfterClosing) {
    constexpr int kRows = 10'000;
    const std::string name(100, 'n');  // 1 MB with the keys: more than a small page cache holds
    {
        Connection writer = connection();
        Transaction transaction(writer);
        for (int i = 0; i < kRows; ++i)
            writer.command("Inserta").param("Clave", "k" + std::to_string(i)).param("Nombre", name).param("Cantidad", i)
                .execute();
        transaction.commit();
        insert("ultima");  // a transaction of one row after it
        EXPECT_EQ(count(), kRows + 1);  // another connection: the writer is still lent
    }
    pool_.reset();  // the last connection copies the log into the database
    pool_ = testing::make_test_pool(settings(), schema());
    EXPECT_EQ(summary("k"), expected_summary(kRows, 100));
    expect_whole_file();
}

// A statement whose work outgrows the connection's page cache writes pages to the log before it
// ends; when it then fails, those pages are discarded, and the commits of other connections take
// their place in the log. The failed connection's next statement must not bring them back.
TEST_P(CommittedData, AFailedLargeStatementLeavesNothingOverOtherConnectionsCommits) {
    // A pool opened anew on a database whose log was copied into it and emptied, as after a start.
    pool_.reset();
    pool_ = testing::make_test_pool(settings(), schema());
    Connection failed = connection();
    std::uintmax_t log_before = 0;
    if (driver() == Driver::SQLite) {
        // A page cache of 20 pages on the writer, where the statement runs: it spills at once. A
        // statement inside a transaction runs on the writer.
        Transaction on_writer(failed);
        failed.command(SchemaItem::from_text(ItemKind::Command, "", "PRAGMA cache_size = 20")).execute();
        on_writer.commit();
        log_before = log_size();
    }
    const std::string failure = testing::failure([&] {
        failed
            .command(SchemaItem::from_text(
                ItemKind::Command, "",
                "INSERT INTO Prueba (Clave, Nombre, Cantidad) "
                "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 20000) "
                "SELECT CASE WHEN n < 20000 THEN 'f' || n END, :Nombre, n FROM r"))
            .param("Nombre", "f")
            .execute();
    });
    EXPECT_NE(failure, "no error");  // the last row has no key
    if (driver() == Driver::SQLite) {
        EXPECT_GT(log_size(), log_before + 20 * 4096) << "the statement did not spill";
    }
    // Commits of one row each, a row of most of a page: each commit fills a new page that no
    // later commit writes again, so a stale frame written over one of them would be read back.
    constexpr int kCommits = 100;
    for (int i = 0; i < kCommits; ++i) {
        Connection other = connection();  // `failed` is still lent: another connection
        other.command("InsertaBinario").param("Clave", i).param("Datos", Bytes{std::string(3000, char('a' + i % 26))})
            .execute();
    }
    EXPECT_EQ(failed.dataset("Cuenta").open().as_integer("Total"), 0);
    failed.command("Inserta").param("Clave", "ultima").execute();  // and the failed connection writes again
    Connection c = connection();
    int whole = 0;
    for (int i = 0; i < kCommits; ++i) {
        Dataset row = c.dataset("BuscaBinario");
        row.param("Clave", i).open();
        whole += !row.eof() && row.as_text("Datos") == std::string(3000, char('a' + i % 26));
    }
    EXPECT_EQ(whole, kCommits);
    EXPECT_EQ(summary("f"), "0/0/0");
    expect_whole_file();
}

// Every connection of the pool syncs the log at each commit (FULL), whatever the library's
// built-in default.
TEST_P(CommittedData, EveryConnectionSyncsTheLogAtEachCommit) {
    if (driver() != Driver::SQLite) GTEST_SKIP() << "SQLite's setting";
    std::vector<Connection> held;
    for (int i = 0; i < 3; ++i) held.push_back(connection());
    for (Connection& c : held) {
        Dataset setting = c.dataset(SchemaItem::from_text(ItemKind::Dataset, "", "PRAGMA synchronous"));
        EXPECT_EQ(setting.open().as_integer("synchronous"), 2);
    }
}

// A process killed at once after its commit was answered: the rows are there when the database
// is opened again, and the file is whole.
TEST_P(CommittedData, SurvivesTheProcessKilledRightAfterTheCommit) {
    constexpr int kRows = 2'000;
    pool_.reset();  // the child opens connections of its own, none shared across the fork
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        try {
            auto pool = testing::make_test_pool(settings(), schema());
            Connection c = pool->acquire();
            Transaction transaction(c);
            for (int i = 0; i < kRows; ++i)
                c.command("Inserta").param("Clave", "k" + std::to_string(i)).param("Nombre", "k").param("Cantidad", i)
                    .execute();
            transaction.commit();
            ::kill(::getpid(), SIGKILL);
        } catch (...) {
        }
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child failed before its commit";
    pool_ = testing::make_test_pool(settings(), schema());
    EXPECT_EQ(summary("k"), expected_summary(kRows, 1));
    expect_whole_file();
}

INSTANTIATE_TEST_SUITE_P(Drivers, CommittedData, testing::kBothDrivers, testing::driver_case_name);

}  // namespace
}  // namespace zelvantas::data
