// The checkpoints of the SQLite log beside the writer: its commits start none themselves, and
// each time the log holds as many pages again as the mark, they reach the database file all the
// same.
#include "platform/data/sqlite_checkpoints.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <variant>

#include "platform/data/session.hpp"
#include "platform/data/settings.hpp"
#include "support/eventually.hpp"
#include "support/temp_folder.hpp"

namespace zelvantas::data {
namespace {

TEST(SqliteCheckpoints, TheWritersCommitsLeaveTheLogToTheThreadBesideIt) {
    const testing::TempFolder folder;
    Settings settings;
    settings.database = folder.file("checkpoints.db");
    const std::unique_ptr<Session> writer = open_sqlite_writer(settings);
    EXPECT_EQ(std::get<std::int64_t>(writer->run("PRAGMA wal_autocheckpoint", {}).rows.at(0).at(0)), 0);
    const auto database_bytes = [&] { return std::filesystem::file_size(settings.database); };

    // Commits of a page of 4 KiB a row, each past the mark: the first one's pages are copied
    // whole, so the log starts over, and the second, larger one, is counted from its start.
    writer->run_script("CREATE TABLE Hoja (Datos BLOB)");
    std::uintmax_t rows = 0;
    for (const int commit : {SqliteCheckpoints::kCheckpointPages + 200, SqliteCheckpoints::kCheckpointPages + 600}) {
        writer->begin();
        for (int row = 0; row < commit; ++row) writer->run("INSERT INTO Hoja (Datos) VALUES (zeroblob(4000))", {});
        writer->commit();
        rows += std::uintmax_t(commit);
        EXPECT_TRUE(testing::eventually([&] { return database_bytes() > rows * 4000; })) << database_bytes();
    }
}

}  // namespace
}  // namespace zelvantas::data
