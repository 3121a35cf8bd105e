// The SQLite connections write the frames of a commit to the write-ahead log in one write: what
// they commit is read back whole from the log by another connection of the pool, and copied from it
// into the database file when the last connection closes, where a plain connection of SQLite's own
// file layer finds it intact. A transaction larger than the connection's page cache has pages
// written to the log before its commit and read back from it by the writer itself.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "database_fixture.hpp"
#include "platform/data/connection.hpp"

namespace zelvantas::data {
namespace {

using SqliteWalWrites = DataLayerTest;

TEST_P(SqliteWalWrites, CommittedFramesAreReadBackByOtherConnectionsAndAfterClosing) {
    constexpr int kRows = 10'000;
    const std::string name(300, 'n');  // 3 MB: more than the page cache holds
    {
        Connection writer = pool_->acquire();
        Transaction transaction(writer);
        for (int i = 0; i < kRows; ++i)
            writer.command("Inserta").param("Clave", "k" + std::to_string(i)).param("Nombre", name).param("Cantidad", i)
                .execute();
        transaction.commit();
        insert("ultima");  // a transaction of one row after it
        EXPECT_EQ(count(), kRows + 1);  // another connection: the writer is still lent
    }
    pool_.reset();  // the last connection copies the log into the database

    sqlite3* plain = nullptr;
    ASSERT_EQ(sqlite3_open_v2(settings().database.c_str(), &plain, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    const auto one_value = [&](const char* sql) {
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(plain, sql, -1, &statement, nullptr), SQLITE_OK);
        EXPECT_EQ(sqlite3_step(statement), SQLITE_ROW);
        const std::string value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        sqlite3_finalize(statement);
        return value;
    };
    EXPECT_EQ(one_value("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(one_value("SELECT COUNT(*) || '/' || SUM(Cantidad) || '/' || MIN(length(Nombre)) FROM Prueba "
                        "WHERE Clave <> 'ultima'"),
              std::to_string(kRows) + "/" + std::to_string(kRows * (kRows - 1) / 2) + "/300");
    sqlite3_close(plain);
}

INSTANTIATE_TEST_SUITE_P(Drivers, SqliteWalWrites, ::testing::Values(Driver::SQLite), testing::driver_case_name);

}  // namespace
}  // namespace zelvantas::data
