// The checkpoints of the SQLite log beside the writer: its commits start none themselves, and
// each time the log holds as many pages again as the mark, they reach the database file all the
// same.
#include "platform/data/sqlite_checkpoints.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "platform/data/connection.hpp"
#include "platform/data/pool.hpp"
#include "platform/data/schema.hpp"
#include "platform/data/session.hpp"
#include "platform/data/settings.hpp"
#include "platform/data/sqlite_log_gate.hpp"
#include "platform/data/sqlite_session.hpp"
#include "sqlite_file_layer.hpp"
#include "support/error_text.hpp"
#include "support/eventually.hpp"
#include "support/temp_folder.hpp"
#include "support/test_pool.hpp"

namespace zelvantas::data {
namespace {

// The system's file layer as the default for the connections opened while it lives, but writes to
// a database file (not to its log) fail while `failing` is set: what a failing disk does to a
// checkpoint, the only writer of the database file in WAL mode.
class FailingDatabaseWrites {
public:
    static inline std::atomic<bool> failing{false};
    static inline std::atomic<int> failed{0};  // writes refused

private:
    static int write(sqlite3_file* file, const void* data, int bytes, sqlite3_int64 offset) {
        if (!failing) return SqliteFileLayer::system(SQLITE_OPEN_MAIN_DB).xWrite(file, data, bytes, offset);
        ++failed;
        return SQLITE_IOERR_WRITE;
    }

    const SqliteFileLayer layer_{"failing-database-writes",
                                 {{SQLITE_OPEN_MAIN_DB, [](sqlite3_io_methods& m) { m.xWrite = &write; }}}};
};

// Checkpoints that fail while the disk refuses the database file's writes: the first failure is
// told, the next ones of the same run not; once one succeeds, the next failure is told again.
TEST(SqliteCheckpoints, AFailureIsToldOnceUntilACheckpointSucceeds) {
    const FailingDatabaseWrites disk;
    const testing::TempFolder folder;
    Settings settings;
    settings.database = folder.file("failing.db");
    std::mutex mutex;
    std::vector<std::string> told;
    const std::unique_ptr<Session> writer =
        open_sqlite_writer(settings, [&](std::string_view what, std::string_view cause) {
            const std::lock_guard lock(mutex);
            told.push_back(std::string(what) + " ( " + std::string(cause) + " )");
        });
    const auto told_lines = [&] {
        const std::lock_guard lock(mutex);
        return told;
    };
    writer->run_script("CREATE TABLE Hoja (Datos BLOB)");
    // A commit past the mark, which asks the thread for a checkpoint; then the checkpoint is seen to
    // have tried to write, or (`failing` off) to have copied every row into the database file. A
    // commit that comes while the thread is still at the last checkpoint leaves its pages to ask
    // for the next one at a later commit: small ones follow until the checkpoint is seen.
    std::uintmax_t rows = 0;
    const auto commit_and_checkpoint = [&](bool failing) {
        FailingDatabaseWrites::failing = failing;
        const int refused = FailingDatabaseWrites::failed;
        const auto insert = [&] {
            writer->run("INSERT INTO Hoja (Datos) VALUES (zeroblob(4000))", {});
            ++rows;
        };
        writer->begin();
        for (int row = 0; row < SqliteCheckpoints::kCheckpointPages; ++row) insert();
        writer->commit();
        EXPECT_TRUE(testing::eventually([&] {
            if (failing ? FailingDatabaseWrites::failed > refused
                        : std::filesystem::file_size(settings.database) > rows * 4000)
                return true;
            insert();
            return false;
        }));
    };

    commit_and_checkpoint(true);
    EXPECT_TRUE(testing::eventually([&] { return told_lines().size() == 1; }));
    commit_and_checkpoint(true);
    // The file passes the mark while a checkpoint still writes its last pages, which the next
    // failing run would make fail; the second run's checkpoint starts only once the first ended.
    commit_and_checkpoint(false);
    commit_and_checkpoint(false);
    EXPECT_EQ(told_lines().size(), 1u);
    commit_and_checkpoint(true);
    EXPECT_TRUE(testing::eventually([&] { return told_lines().size() == 2; }, std::chrono::seconds(10)))
        << told_lines().size();
    FailingDatabaseWrites::failing = false;
    for (const std::string& line : told_lines()) EXPECT_EQ(line.rfind("SQLite log checkpoint ( disk I/O error", 0), 0u) << line;
}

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

// The log starts over in its own file: a commit of about 10 MB, copied whole, leaves the file at
// that size when the next commit writes from its start (the writer's own checkpoint here, to
// know when the whole log is copied), so that the writer's later pages reuse the
// file's blocks rather than have the file system hand them out again.
TEST(SqliteCheckpoints, TheLogStartsOverWithinTheFileItHas) {
    const testing::TempFolder folder;
    Settings settings;
    settings.database = folder.file("reused.db");
    const std::unique_ptr<Session> writer = open_sqlite_writer(settings);
    const auto bytes = [&](const std::string& file) { return std::filesystem::file_size(file); };
    writer->run_script("CREATE TABLE Hoja (Datos BLOB)");
    constexpr int kRows = 2'500;
    writer->begin();
    for (int row = 0; row < kRows; ++row) writer->run("INSERT INTO Hoja (Datos) VALUES (zeroblob(4000))", {});
    writer->commit();
    const std::uintmax_t log = bytes(settings.database + "-wal");
    ASSERT_GT(log, std::uintmax_t(kRows) * 4000);
    // Busy while the thread's checkpoint runs; then the log's pages and those copied.
    const auto copied_whole = [&] {
        const std::vector<Value> row = writer->run("PRAGMA main.wal_checkpoint(PASSIVE)", {}).rows.at(0);
        return std::get<std::int64_t>(row.at(0)) == 0 && row.at(1) == row.at(2);
    };
    ASSERT_TRUE(testing::eventually(copied_whole));
    writer->run("INSERT INTO Hoja (Datos) VALUES (zeroblob(4000))", {});
    const std::vector<Value> after = writer->run("PRAGMA main.wal_checkpoint(PASSIVE)", {}).rows.at(0);
    EXPECT_LT(std::get<std::int64_t>(after.at(1)), 10) << "the log started over";
    EXPECT_EQ(bytes(settings.database + "-wal"), log);
}

// While the gate keeps new reports waiting, the writer's commits checkpoint the log themselves:
// with no reader left, the first one copies it whole and opens the gate, and the next one starts it
// over. The thread beside the writer is not asked for a checkpoint by so few pages.
TEST(SqliteCheckpoints, TheWritersCommitOpensTheGateOnceNoReaderHoldsTheLog) {
    const testing::TempFolder folder;
    Settings settings;
    settings.database = folder.file("gate.db");
    const auto gate = std::make_shared<SqliteLogGate>();
    const std::unique_ptr<Session> writer = open_sqlite_writer(settings, {}, gate);
    writer->run_script("CREATE TABLE Hoja (Datos BLOB)");
    const auto insert = [&] { writer->run("INSERT INTO Hoja (Datos) VALUES (zeroblob(4000))", {}); };
    for (int row = 0; row < 20; ++row) insert();
    gate->close();
    insert();
    EXPECT_FALSE(gate->closed());
    insert();
    const std::vector<Value> after = writer->run("PRAGMA main.wal_checkpoint(PASSIVE)", {}).rows.at(0);
    EXPECT_LT(std::get<std::int64_t>(after.at(1)), 10) << "the log started over";
}

// A pool on a database of rows of 1 MB, whose writers write many megabytes to the log, and its
// reports that read until their time limit ends them.
class HeldLog : public ::testing::Test {
protected:
    HeldLog() { pool_->acquire().run_scripts(); }

    long long log_bytes() const {
        std::error_code missing;
        const auto size = std::filesystem::file_size(settings_.database + "-wal", missing);
        return missing ? 0 : (long long)size;
    }
    // A report that reads until its time limit ends it; the failure it gets.
    std::string report(std::chrono::milliseconds limit) const {
        Connection c = pool_->acquire();
        return testing::failure([&] {
            c.dataset(SchemaItem::from_text(ItemKind::Dataset, "",
                                            "WITH RECURSIVE r(n) AS (SELECT COUNT(*) FROM Hoja UNION ALL "
                                            "SELECT n + 1 FROM r) SELECT MAX(n) AS n FROM r"))
                .open_outside({true, limit});
        });
    }
    // Four writers that write until `done` says so.
    std::vector<std::thread> writers(const std::function<bool()>& done) const {
        std::vector<std::thread> running;
        for (int w = 0; w < 4; ++w)
            running.emplace_back([this, done] {
                while (!done()) pool_->acquire().command("Escribe").execute();
            });
        return running;
    }

    const testing::TempFolder folder_;
    const Settings settings_ = [this] {
        Settings settings;
        settings.database = folder_.file("held.db");
        return settings;
    }();
    const Schema schema_ = Schema::parse(std::vector<SchemaFile>{{"held.sql", R"sql(
-- @script Hoja
CREATE TABLE IF NOT EXISTS Hoja (Datos BLOB)

-- @command Escribe
INSERT INTO Hoja (Datos) VALUES (zeroblob(1000000))
)sql"}});
    const std::shared_ptr<Pool> pool_ = testing::make_test_pool(settings_, schema_);
};

// A report holds its read transaction, so the log cannot start over, while writers write many
// megabytes: the log grows past what it keeps. The report ends at its time limit, and the log file
// comes back within its bound, the writers stopped.
TEST_F(HeldLog, TheLogComesBackToItsBoundOnceTheReportHoldingItEnds) {
    auto held = std::async(std::launch::async, [&] { return report(std::chrono::seconds(4)); });
    const auto ended = [&] { return held.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
    std::vector<std::thread> running = writers(ended);
    long long largest = 0;
    while (!ended()) {
        largest = std::max(largest, log_bytes());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (auto& writer : running) writer.join();
    EXPECT_EQ(held.get(), "EDatabaseError: The statement ran longer than its time limit of 4 s");
    EXPECT_GT(largest, 2 * SqliteCheckpoints::kLogBytesKept) << "the report held the log back";
    EXPECT_TRUE(testing::eventually([&] { return log_bytes() <= SqliteCheckpoints::kLogBytesKept; }))
        << log_bytes();
}

// Two loops of reports, each report beginning before the other loop's ends, so that some report
// always reads, beside writers that never stop: the log still comes back to its bound, and every
// report runs to its time limit.
TEST_F(HeldLog, OverlappingReportsLeaveTheLogToComeBackToItsBound) {
    std::atomic<bool> done = false;
    std::vector<std::thread> running = writers([&] { return done.load(); });
    std::vector<std::future<std::vector<std::string>>> loops;
    for (const auto offset : {std::chrono::milliseconds(0), std::chrono::milliseconds(500)})
        loops.push_back(std::async(std::launch::async, [&, offset] {
            std::this_thread::sleep_for(offset);
            std::vector<std::string> failures;
            while (!done) failures.push_back(report(std::chrono::seconds(1)));
            return failures;
        }));
    bool grew = false;
    const bool back = testing::eventually(
        [&] {
            const long long bytes = log_bytes();
            grew = grew || bytes > SqliteCheckpoints::kLogBytesKept;
            return grew && bytes <= SqliteCheckpoints::kLogBytesKept;
        },
        std::chrono::seconds(30));
    done = true;
    for (auto& writer : running) writer.join();
    EXPECT_TRUE(back) << log_bytes();
    for (auto& loop : loops)
        for (const std::string& failure : loop.get())
            EXPECT_EQ(failure, "EDatabaseError: The statement ran longer than its time limit of 1 s");
}

}  // namespace
}  // namespace zelvantas::data
