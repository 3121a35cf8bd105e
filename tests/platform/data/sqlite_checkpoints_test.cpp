// The checkpoints of the SQLite log beside the writer: its commits start none themselves, and
// each time the log holds as many pages again as the mark, they reach the database file all the
// same.
#include "platform/data/sqlite_checkpoints.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "platform/data/connection.hpp"
#include "platform/data/pool.hpp"
#include "platform/data/schema.hpp"
#include "platform/data/session.hpp"
#include "platform/data/settings.hpp"
#include "support/error_text.hpp"
#include "support/eventually.hpp"
#include "support/temp_folder.hpp"
#include "support/test_pool.hpp"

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

// A report holds its read transaction, so the log cannot start over, while writers write many
// megabytes: the log grows past what it keeps. The report ends at its time limit, and the log file
// comes back within its bound, the writers stopped.
TEST(SqliteCheckpoints, TheLogComesBackToItsBoundOnceTheReportHoldingItEnds) {
    const testing::TempFolder folder;
    Settings settings;
    settings.database = folder.file("held.db");
    const Schema schema = Schema::parse(std::vector<SchemaFile>{{"held.sql", R"sql(
-- @script Hoja
CREATE TABLE IF NOT EXISTS Hoja (Datos BLOB)

-- @command Escribe
INSERT INTO Hoja (Datos) VALUES (zeroblob(1000000))
)sql"}});
    const auto pool = testing::make_test_pool(settings, schema);
    pool->acquire().run_scripts();
    const auto log_bytes = [&] {
        std::error_code missing;
        const auto size = std::filesystem::file_size(settings.database + "-wal", missing);
        return missing ? 0 : (long long)size;
    };

    auto report = std::async(std::launch::async, [&] {
        Connection c = pool->acquire();
        return testing::failure([&] {
            c.dataset(SchemaItem::from_text(ItemKind::Dataset, "",
                                            "WITH RECURSIVE r(n) AS (SELECT COUNT(*) FROM Hoja UNION ALL "
                                            "SELECT n + 1 FROM r) SELECT MAX(n) AS n FROM r"))
                .open_outside({true, std::chrono::seconds(4)});
        });
    });
    long long largest = 0;
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w)
        writers.emplace_back([&] {
            while (report.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
                pool->acquire().command("Escribe").execute();
            }
        });
    while (report.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
        largest = std::max(largest, log_bytes());
    for (auto& writer : writers) writer.join();
    EXPECT_EQ(report.get(), "EDatabaseError: The statement ran longer than its time limit of 4 s");
    EXPECT_GT(largest, 2 * SqliteCheckpoints::kLogBytesKept) << "the report held the log back";
    EXPECT_TRUE(testing::eventually([&] { return log_bytes() <= SqliteCheckpoints::kLogBytesKept; }))
        << log_bytes();
}

}  // namespace
}  // namespace zelvantas::data
