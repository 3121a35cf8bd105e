// Group commit through a crash (on PostgreSQL, a client killed in the middle of its transactions):
// a child process writes transactions of two rows from 16 threads through one pool and reports
// each on a pipe once its commit returned, every fourth transaction rolled back instead (undone
// inside a group whose other members commit) and every eighth failing with a trigger's
// RAISE(ROLLBACK), which on SQLite ends its whole group (the other members' work runs again in a
// new one); beside them a 17th thread writes its two rows as
// one caller's SQL text, which commits on a connection of its own between the groups. Killed
// with SIGKILL in the middle of the writing,
// it leaves a database (on SQLite passing its integrity check) that holds every transaction it
// reported, no half of one, nothing of a rolled-back one, and of the transactions it never
// reported only the one of each writer that the kill caught between its commit and its report.
// On SQLite the kill comes while the log's checkpoints copy its pages into the database file; in
// the second case, beside reports that overlap and hold the log, once the log gate closed, while
// the writer checkpoints after its own commits. There the rows carry a long name, so that the
// writers fill the log fast enough for the reports to hold it past the gate's bound even on two
// busy cores.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "database_fixture.hpp"
#include "platform/data/connection.hpp"
#include "platform/data/generic_operations.hpp"
#include "platform/data/sqlite_checkpoints.hpp"
#include "sqlite_file_layer.hpp"
#include "support/test_pool.hpp"

namespace zelvantas::data {
namespace {

constexpr int kWriters = 16;
// The writer whose transactions are SQL text (generic::SQLExecuteCommand).
constexpr int kTextWriter = kWriters;
constexpr std::size_t kAnsweredBeforeTheKill = 2000;
// How long the parent waits for the answers it kills the child after.
constexpr std::chrono::minutes kAnswersWithin{2};
// Beside reports that hold the log: the line the child writes once the writer checkpointed after
// its own commit because the log gate is closed, and how many transactions are answered after that
// line before the kill.
const std::string kWritersOwnCheckpoint = "writer-checkpointed";
constexpr std::size_t kAnsweredAfterItsCheckpoint = 200;
// Two loops of reports, half a report apart, so that one always holds the log; the log they hold
// back is what the writers wrote since the older one began, from half to all of kReportTimeLimit.
constexpr std::chrono::seconds kReportTimeLimit{4};
// The name of each row then: one row fills most of a page of the table, so that each transaction
// writes two pages more to the log. On two busy cores the writers then write some 1,500 pages a
// second, twice what they write with the short rows of the first case, and the reports hold more
// than SqliteCheckpoints::kHeldLogPages within the first report.
constexpr std::size_t kLongNameBytes = 3000;
// The gate closes within the first report or two, and the writers answer as well while it is
// closed; past this bound, on each, they never will.
constexpr std::chrono::seconds kGateClosesWithin = 5 * kReportTimeLimit;

class GroupCommitCrash : public DataLayerTest {
protected:
    // Kills the child in the middle of its writing (beside reports that hold the log when
    // `reports_hold_the_log`) and checks what the database kept.
    void kill_nine_while_writing(bool reports_hold_the_log);
};

// The writer and the number of a transaction's key ("<writer>-<number>").
std::pair<int, int> writer_and_number(const std::string& key) {
    const std::size_t dash = key.find('-');
    return {std::stoi(key.substr(0, dash)), std::stoi(key.substr(dash + 1))};
}

// Whether the writer's transaction with this key fails with a third row that a trigger refuses
// (the SQL-text writer's never do).
bool fails(const std::string& key) {
    const auto [writer, number] = writer_and_number(key);
    return writer != kTextWriter && number % 8 == 5;
}

// Whether the writer's transaction with this key rolls back, or fails.
bool rolled_back(const std::string& key) { return writer_and_number(key).second % 4 == 3 || fails(key); }

// Refuses the rows of Cantidad 9 with a failure that, on SQLite, rolls the whole transaction back.
void refuse_cantidad_nine(Connection& c) {
    const auto run = [&](const std::string& sql) { c.command(SchemaItem::from_text(ItemKind::Command, "", sql)).execute(); };
    if (c.driver() == Driver::SQLite) {
        run("CREATE TRIGGER Prueba_Nueve BEFORE INSERT ON Prueba WHEN NEW.Cantidad = 9 "
            "BEGIN SELECT RAISE(ROLLBACK, 'refused by the trigger'); END");
    } else {
        run("CREATE FUNCTION prueba_nueve() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
            "RAISE EXCEPTION 'refused by the trigger'; END $$");
        run("CREATE TRIGGER Prueba_Nueve BEFORE INSERT ON Prueba FOR EACH ROW WHEN (NEW.Cantidad = 9) "
            "EXECUTE FUNCTION prueba_nueve()");
    }
}

// The system's file layer as the default for the connections the child opens, which notes,
// changing nothing it does, the first checkpoint that a connection makes on the thread of its
// commits while the log holds fewer than SqliteCheckpoints::kMostLogPages pages: the writer's own,
// which it makes so only while the log gate is closed. The thread of the caller's SQL text is left
// out (its connection of its own checkpoints after its commits as SQLite does by default).
class WritersOwnCheckpoint {
public:
    explicit WritersOwnCheckpoint(std::function<void()> seen) { seen_ = std::move(seen); }

    static inline thread_local bool writes_sql_text = false;

private:
    // SQLite's lock of the log's checkpoint, taken by each checkpoint alone.
    static constexpr int kCheckpointLock = 1;

    // A frame is its header of 24 bytes and its page, after the log's header of 32 bytes.
    static int log_write(sqlite3_file* file, const void* data, int bytes, sqlite3_int64 offset) {
        wrote_log_ = true;
        if (bytes >= 512) log_frames_ = int((offset - 32 + bytes) / (bytes + 24));
        return SqliteFileLayer::system(SQLITE_OPEN_WAL).xWrite(file, data, bytes, offset);
    }
    static int shm_lock(sqlite3_file* file, int offset, int n, int flags) {
        const int rc = SqliteFileLayer::system(SQLITE_OPEN_MAIN_DB).xShmLock(file, offset, n, flags);
        if (rc == SQLITE_OK && offset == kCheckpointLock && n == 1 &&
            flags == (SQLITE_SHM_LOCK | SQLITE_SHM_EXCLUSIVE) && wrote_log_ && !writes_sql_text &&
            log_frames_ < SqliteCheckpoints::kMostLogPages && !told_.exchange(true))
            seen_();
        return rc;
    }

    static inline std::function<void()> seen_;
    static inline thread_local bool wrote_log_ = false;
    static inline std::atomic<int> log_frames_{0};
    static inline std::atomic<bool> told_{false};
    const SqliteFileLayer layer_{"writers-own-checkpoint",
                                 {{SQLITE_OPEN_MAIN_DB, [](sqlite3_io_methods& m) { m.xShmLock = &shm_lock; }},
                                  {SQLITE_OPEN_WAL, [](sqlite3_io_methods& m) { m.xWrite = &log_write; }}}};
};

// Inserts a row, with `name` unless it is empty.
void insert_row(Connection& c, const std::string& clave, int cantidad, const std::string& name) {
    Command insert = c.command("Inserta");
    insert.param("Clave", clave).param("Cantidad", cantidad);
    if (!name.empty()) insert.param("Nombre", name);
    insert.execute();
}

// Writes a line on `answers`; the child ends when it cannot.
void tell(int answers, const std::string& text) {
    const std::string line = text + "\n";
    if (::write(answers, line.data(), line.size()) != ssize_t(line.size())) ::_exit(2);
}

// A report that holds the log until its time limit ends it.
void report_until_its_time_limit(Pool& pool) {
    try {
        Connection c = pool.acquire();
        c.dataset(SchemaItem::from_text(ItemKind::Dataset, "",
                                        "WITH RECURSIVE r(n) AS (SELECT COUNT(*) FROM Prueba UNION ALL "
                                        "SELECT n + 1 FROM r) SELECT MAX(n) AS n FROM r"))
            .open_outside({true, kReportTimeLimit});
    } catch (const std::exception&) {
        // Ended by its time limit.
    }
}

// The child: writes until it is killed; a transaction's key goes to `answers` once it committed.
// With `reports_hold_the_log`, two loops of reports, half a report apart, overlap so that some
// report always holds the log, the writers' rows carry a long name, and kWritersOwnCheckpoint goes
// to `answers` once the writer checkpointed after its commit because the log gate is closed.
[[noreturn]] void write_until_killed(const Settings& settings, const Schema& schema, int answers,
                                     bool reports_hold_the_log) {
    std::optional<WritersOwnCheckpoint> watch;
    if (reports_hold_the_log) watch.emplace([answers] { tell(answers, kWritersOwnCheckpoint); });
    const std::shared_ptr<Pool> pool = testing::make_test_pool(settings, schema);
    const std::string name(reports_hold_the_log ? kLongNameBytes : 0, 'n');
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            for (int i = 0;; ++i) {
                const std::string key = std::to_string(w) + "-" + std::to_string(i);
                try {
                    Connection connection = pool->acquire();
                    Transaction transaction(connection);
                    insert_row(connection, key, 1, name);
                    insert_row(connection, key + "-pair", 2, name);
                    if (fails(key)) insert_row(connection, key + "-nine", 9, name);
                    if (rolled_back(key)) continue;  // the transaction's end undoes both rows
                    transaction.commit();
                } catch (const std::exception&) {
                    continue;
                }
                tell(answers, key);
            }
        });
    }
    writers.emplace_back([&] {
        WritersOwnCheckpoint::writes_sql_text = true;
        for (int i = 0;; ++i) {
            if (i % 4 == 3) continue;  // a text is one statement: nothing of it to roll back
            const std::string key = std::to_string(kTextWriter) + "-" + std::to_string(i);
            try {
                Connection connection = pool->acquire();
                generic::SQLExecuteCommand(connection,
                                           "INSERT INTO Prueba (Clave, Cantidad) VALUES ('" + key + "', 1), ('" +
                                               key + "-pair', 2)",
                                           {false, std::chrono::seconds(60), 64u << 20, std::chrono::seconds(5)});
            } catch (const std::exception&) {
                continue;
            }
            tell(answers, key);
        }
    });
    if (reports_hold_the_log) {
        for (const auto offset : {std::chrono::milliseconds(0), std::chrono::milliseconds(kReportTimeLimit) / 2})
            writers.emplace_back([&, offset] {
                std::this_thread::sleep_for(offset);
                for (;;) report_until_its_time_limit(*pool);
            });
    }
    for (auto& writer : writers) writer.join();
    ::_exit(0);
}

// The lines written on `answers` until `enough` says so, the child ended or `within` passed.
void read_answers(int answers, std::set<std::string>& keys, std::string& partial, std::chrono::seconds within,
                  const std::function<bool()>& enough) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    char buffer[4096];
    while (!enough() && std::chrono::steady_clock::now() < deadline) {
        pollfd readable{answers, POLLIN, 0};
        if (::poll(&readable, 1, 100) <= 0) continue;
        const ssize_t n = ::read(answers, buffer, sizeof buffer);
        if (n <= 0) return;
        partial.append(buffer, std::size_t(n));
        for (std::size_t end; (end = partial.find('\n')) != std::string::npos; partial.erase(0, end + 1))
            keys.insert(partial.substr(0, end));
    }
}

// SQLite's own verdict on the database file.
std::vector<std::string> integrity_of(const std::string& file) {
    std::vector<std::string> values;
    sqlite3* db = nullptr;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) == SQLITE_OK)
        while (sqlite3_step(statement) == SQLITE_ROW)
            values.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    else
        values.emplace_back(sqlite3_errmsg(db));
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return values;
}

// The keys of the stored rows by Cantidad (1 and 2), without the pair's suffix, read in one
// statement: on PostgreSQL a killed client's last COMMIT may still land meanwhile, and two reads
// could see it apart.
std::map<int, std::set<std::string>> stored_keys(Connection& c) {
    std::map<int, std::set<std::string>> keys;
    Dataset d = c.dataset(SchemaItem::from_text(ItemKind::Dataset, "", "SELECT Clave, Cantidad FROM Prueba"));
    for (d.open(); !d.eof(); d.next()) {
        const std::string key = d.as_text("Clave");
        const int cantidad = d.as_integer("Cantidad");
        keys[cantidad].insert(cantidad == 2 ? key.substr(0, key.size() - 5) : key);
    }
    return keys;
}

void GroupCommitCrash::kill_nine_while_writing(bool reports_hold_the_log) {
    {
        Connection c = connection();
        refuse_cantidad_nine(c);
    }
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipe_ends[0]);
        write_until_killed(settings(), schema(), pipe_ends[1], reports_hold_the_log);
    }
    ::close(pipe_ends[1]);
    const std::uintmax_t database_bytes_before =
        GetParam() == Driver::SQLite ? std::filesystem::file_size(settings().database) : 0;
    std::set<std::string> answered;
    std::string partial;
    // The lines read before the kill (beside reports, the writer's checkpoint among them).
    std::size_t kill_after = kAnsweredBeforeTheKill;
    std::chrono::seconds within = kAnswersWithin;
    if (reports_hold_the_log) {
        read_answers(pipe_ends[0], answered, partial, kGateClosesWithin,
                     [&] { return answered.count(kWritersOwnCheckpoint) > 0; });
        kill_after = answered.size() + kAnsweredAfterItsCheckpoint;
        within = kGateClosesWithin;
    }
    read_answers(pipe_ends[0], answered, partial, within, [&] { return answered.size() >= kill_after; });
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // What the child wrote before it died.
    read_answers(pipe_ends[0], answered, partial, kAnswersWithin, [] { return false; });
    ::close(pipe_ends[0]);
    EXPECT_GE(answered.size(), kill_after) << "the writers stopped answering";
    if (reports_hold_the_log) {
        ASSERT_EQ(answered.erase(kWritersOwnCheckpoint), 1u) << "the log gate never closed";
    }
    EXPECT_GT(std::count_if(answered.begin(), answered.end(),
                            [](const std::string& key) { return writer_and_number(key).first == kTextWriter; }),
              0);

    if (GetParam() == Driver::SQLite) {
        // The log's checkpoints, beside the writer, had copied pages into the file before the kill.
        EXPECT_GT(std::filesystem::file_size(settings().database), database_bytes_before);
        EXPECT_EQ(integrity_of(settings().database), std::vector<std::string>{"ok"});
    }
    pool_ = testing::make_test_pool(settings(), schema());  // the database opens again after the kill
    Connection c = connection();
    std::map<int, std::set<std::string>> by_cantidad = stored_keys(c);
    const std::set<std::string>& stored = by_cantidad[1];
    EXPECT_EQ(by_cantidad[2], stored);  // no half transaction
    std::size_t lost = 0;
    for (const std::string& key : answered) lost += stored.count(key) == 0;
    EXPECT_EQ(lost, 0u) << "of " << answered.size() << " answered transactions";
    std::size_t kept_after_rollback = 0;
    for (const std::string& key : stored) kept_after_rollback += rolled_back(key);
    EXPECT_EQ(kept_after_rollback, 0u);
    // Nothing stored without its answer but what the kill caught between a commit and its report:
    // at most one transaction of each writer, newer than every one it reported.
    std::map<int, int> last_answered;  // by writer; -1 when it reported none
    for (int w = 0; w <= kTextWriter; ++w) last_answered[w] = -1;
    for (const std::string& key : answered) {
        const auto [writer, number] = writer_and_number(key);
        last_answered[writer] = std::max(last_answered[writer], number);
    }
    std::map<int, int> unanswered;
    for (const std::string& key : stored) {
        if (answered.count(key)) continue;
        const auto [writer, number] = writer_and_number(key);
        ++unanswered[writer];
        EXPECT_GT(number, last_answered[writer]) << key << " stored, never answered";
    }
    for (const auto& [writer, count] : unanswered) EXPECT_LE(count, 1) << "writer " << writer;

    insert("after-the-kill", 1);
    EXPECT_EQ(stored_keys(c)[1].count("after-the-kill"), 1u) << "the pool writes again";
}

TEST_P(GroupCommitCrash, KillNineLosesNoAnsweredTransaction) { kill_nine_while_writing(false); }

TEST_P(GroupCommitCrash, KillNineWhileReportsHoldTheLogLosesNoAnsweredTransaction) {
    if (driver() != Driver::SQLite) GTEST_SKIP() << "the log gate is SQLite's";
    kill_nine_while_writing(true);
}

INSTANTIATE_TEST_SUITE_P(Drivers, GroupCommitCrash, testing::kBothDrivers, testing::driver_case_name);

}  // namespace
}  // namespace zelvantas::data
