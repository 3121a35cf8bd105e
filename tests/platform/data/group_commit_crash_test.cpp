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
// On SQLite the kill comes while the log's checkpoints copy its pages into the database file.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "database_fixture.hpp"
#include "platform/data/connection.hpp"
#include "platform/data/generic_operations.hpp"
#include "support/test_pool.hpp"

namespace zelvantas::data {
namespace {

constexpr int kWriters = 16;
// The writer whose transactions are SQL text (generic::SQLExecuteCommand).
constexpr int kTextWriter = kWriters;
constexpr std::size_t kAnsweredBeforeTheKill = 2000;

using GroupCommitCrash = DataLayerTest;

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

// The child: writes until it is killed; a transaction's key goes to `answers` once it committed.
[[noreturn]] void write_until_killed(const Settings& settings, const Schema& schema, int answers) {
    const std::shared_ptr<Pool> pool = testing::make_test_pool(settings, schema);
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            for (int i = 0;; ++i) {
                const std::string key = std::to_string(w) + "-" + std::to_string(i);
                try {
                    Connection connection = pool->acquire();
                    Transaction transaction(connection);
                    connection.command("Inserta").param("Clave", key).param("Cantidad", 1).execute();
                    connection.command("Inserta").param("Clave", key + "-pair").param("Cantidad", 2).execute();
                    if (fails(key)) connection.command("Inserta").param("Clave", key + "-nine").param("Cantidad", 9).execute();
                    if (rolled_back(key)) continue;  // the transaction's end undoes both rows
                    transaction.commit();
                } catch (const std::exception&) {
                    continue;
                }
                const std::string line = key + "\n";
                if (::write(answers, line.data(), line.size()) != ssize_t(line.size())) ::_exit(2);
            }
        });
    }
    writers.emplace_back([&] {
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
            const std::string line = key + "\n";
            if (::write(answers, line.data(), line.size()) != ssize_t(line.size())) ::_exit(2);
        }
    });
    for (auto& writer : writers) writer.join();
    ::_exit(0);
}

// The keys reported on `answers` until `enough` came, the child ended or a generous bound passed.
void read_answers(int answers, std::set<std::string>& keys, std::string& partial, std::size_t enough) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    char buffer[4096];
    while (keys.size() < enough && std::chrono::steady_clock::now() < deadline) {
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

TEST_P(GroupCommitCrash, KillNineLosesNoAnsweredTransaction) {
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
        write_until_killed(settings(), schema(), pipe_ends[1]);
    }
    ::close(pipe_ends[1]);
    const std::uintmax_t database_bytes_before =
        GetParam() == Driver::SQLite ? std::filesystem::file_size(settings().database) : 0;
    std::set<std::string> answered;
    std::string partial;
    read_answers(pipe_ends[0], answered, partial, kAnsweredBeforeTheKill);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    read_answers(pipe_ends[0], answered, partial, SIZE_MAX);  // what the child wrote before it died
    ::close(pipe_ends[0]);
    ASSERT_GE(answered.size(), kAnsweredBeforeTheKill);
    EXPECT_GT(std::count_if(answered.begin(), answered.end(),
                            [](const std::string& key) { return writer_and_number(key).first == kTextWriter; }),
              0);

    if (GetParam() == Driver::SQLite) {
        // The log's checkpoints, beside the writer, had copied pages into the file before the kill.
        EXPECT_GT(std::filesystem::file_size(settings().database), database_bytes_before);
        EXPECT_EQ(integrity_of(settings().database), std::vector<std::string>{"ok"});
    }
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
}

INSTANTIATE_TEST_SUITE_P(Drivers, GroupCommitCrash, testing::kBothDrivers, testing::driver_case_name);

}  // namespace
}  // namespace zelvantas::data
