// The log written through the server's file layer, which holds a commit's frames to write them at
// once: frames held by a transaction that did not commit never reach the log after it, where
// other connections have committed since.
#include "platform/data/sqlite_log_writes.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "support/temp_folder.hpp"

namespace zelvantas::data {
namespace {

// A connection to `database` through the layer (or the system's own), in write-ahead logging
// with a sync at each commit, as the server's connections are.
class Database {
public:
    Database(const std::string& database, const char* vfs) {
        EXPECT_EQ(sqlite3_open_v2(database.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, vfs), SQLITE_OK);
        sqlite3_busy_timeout(db_, 10'000);
        run("PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL");
    }
    ~Database() { sqlite3_close(db_); }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // SQLITE_OK, or the failure's code.
    int run(const std::string& sql) { return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr); }
    std::string text(const std::string& sql) {
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
        std::string value = "no row";
        if (sqlite3_step(statement) == SQLITE_ROW)
            value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        sqlite3_finalize(statement);
        return value;
    }

private:
    sqlite3* db_ = nullptr;
};

constexpr int kRows = 200;

// The text of row `row` after round `round`: a page of its own, 3,000 times one letter.
std::string row_text(int row, int round) { return std::string(3000, char('a' + (row + round) % 26)); }

// A statement large enough to write pages to the log before its end (a page cache of 20 pages)
// fails, from an empty log; another connection, through the layer or not, then commits a page at a
// time over the same part of the log, each commit a row on a page of its own that no later commit
// writes again; the first connection commits again. Each row reads back as its last commit left
// it.
TEST(SqliteLogWrites, FramesOfAStatementThatFailedNeverLandOverLaterCommits) {
    const testing::TempFolder folder;
    const std::string file = folder.file("log.db");
    Database failed(file, sqlite_log_writes_vfs());
    ASSERT_EQ(failed.run("CREATE TABLE Grande (Nombre TEXT NOT NULL);"
                         "CREATE TABLE Hoja (Clave INTEGER PRIMARY KEY, Datos TEXT);"
                         "WITH RECURSIVE r(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM r WHERE n < " +
                         std::to_string(kRows - 1) + ") INSERT INTO Hoja SELECT n, printf('%.3000c', 'z') FROM r;"
                         "PRAGMA cache_size = 20"),
              SQLITE_OK);
    int round = 0;
    for (const char* vfs : {sqlite_log_writes_vfs(), static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(vfs ? "the other connection through the layer" : "the other connection on the system's own");
        ++round;
        ASSERT_EQ(failed.run("PRAGMA wal_checkpoint(TRUNCATE)"), SQLITE_OK);
        // The last row has no name: the statement fails after its pages reached the log.
        ASSERT_EQ(failed.run("WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 2050) "
                             "INSERT INTO Grande SELECT CASE WHEN n < 2050 THEN printf('%.200c', 'g') END FROM r"),
                  SQLITE_CONSTRAINT);
        {
            Database other(file, vfs);
            for (int row = 0; row < kRows; ++row)
                ASSERT_EQ(other.run("UPDATE Hoja SET Datos = '" + row_text(row, round) +
                                    "' WHERE Clave = " + std::to_string(row)),
                          SQLITE_OK);
        }
        ASSERT_EQ(failed.run("INSERT INTO Grande VALUES ('ultima')"), SQLITE_OK);

        Database reader(file, nullptr);
        std::string wrong;
        for (int row = 0; row < kRows; ++row)
            if (reader.text("SELECT Datos FROM Hoja WHERE Clave = " + std::to_string(row)) != row_text(row, round))
                wrong += std::to_string(row) + " ";
        EXPECT_EQ(wrong, "") << "rows not read back as committed";
        EXPECT_EQ(reader.text("SELECT COUNT(*) FROM Grande"), std::to_string(round));
        EXPECT_EQ(reader.text("PRAGMA integrity_check"), "ok");
    }
}

}  // namespace
}  // namespace zelvantas::data
