// The SQLite writer and its group commit. A group forms here for certain: the first member holds
// the writer until the others wait for it, and the group's age bound is out of reach. The
// writer's connection is a double around a real one that counts the COMMITs, and fails one or
// makes them slow when asked. Pools over that writer show the members waiting for their group's
// COMMIT standing aside.
// Then, through the pool on both drivers, many writers and readers at once lose no row.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "database_fixture.hpp"
#include "platform/data/connection.hpp"
#include "platform/data/errors.hpp"
#include "platform/data/session.hpp"
#include "platform/data/sqlite_writer.hpp"
#include "platform/remoting/http_client.hpp"
#include "platform/system/writer_mark.hpp"
#include "runtime/keyed_locks.hpp"
#include "support/eventually.hpp"

namespace zelvantas::data {
namespace {

// What the test sees of the writer's connection, and the failures it injects there.
struct WriterProbe {
    std::atomic<int> commits{0};
    std::atomic<int> savepoints_released{0};
    std::atomic<std::chrono::milliseconds> commit_takes{};
    std::atomic<int> statements{0};
    std::atomic<bool> fail_next_commit{false};
};

// The statement that a failure of the database ending the whole transaction stands in for (SQLite
// rolls the transaction back on a full disk or an I/O error).
const std::string kLoseTheTransaction = "-- the disk fails";

class ProbedWriterConnection final : public Session {
public:
    ProbedWriterConnection(std::unique_ptr<Session> inner, std::shared_ptr<WriterProbe> probe)
        : inner_(std::move(inner)), probe_(std::move(probe)) {}

    Result run(const std::string& sql, const std::vector<Value>& params) override {
        ++probe_->statements;
        if (sql == kLoseTheTransaction) disk_fails();
        return inner_->run(sql, params);
    }
    Result run_prepared(const std::string& sql, const std::vector<Value>& params) override {
        ++probe_->statements;
        return inner_->run_prepared(sql, params);
    }
    std::vector<Column> describe(const std::string& sql) override { return inner_->describe(sql); }
    void run_script(const std::string& sql) override { inner_->run_script(sql); }
    void savepoint(const std::string& name) override { inner_->savepoint(name); }
    void release_savepoint(const std::string& name) override {
        inner_->release_savepoint(name);
        ++probe_->savepoints_released;
    }
    void begin() override { inner_->begin(); }
    void commit() override {
        ++probe_->commits;
        std::this_thread::sleep_for(probe_->commit_takes.load());
        if (probe_->fail_next_commit.exchange(false)) disk_fails();
        inner_->commit();
    }
    void rollback() override { inner_->rollback(); }
    bool in_transaction() const override { return inner_->in_transaction(); }
    bool usable() const override { return inner_->usable(); }
    void interrupt() noexcept override { inner_->interrupt(); }

private:
    [[noreturn]] void disk_fails() {
        inner_->rollback();
        throw Error(std::string(kDatabaseError), "disk I/O error");
    }

    std::unique_ptr<Session> inner_;
    std::shared_ptr<WriterProbe> probe_;
};

class SqliteWriterTest : public DataLayerTest {
protected:
    void SetUp() override {
        DataLayerTest::SetUp();
        GroupBounds bounds;
        bounds.age = std::chrono::hours(1);
        writer_ = std::make_shared<SqliteWriter>(
            [this] { return std::make_unique<ProbedWriterConnection>(open_sqlite_writer(settings()), probe_); }, bounds);
    }

    std::unique_ptr<Session> caller() { return open_sqlite(settings(), writer_); }

    // A pool whose connections write through the probed writer.
    std::shared_ptr<Pool> pool_on_writer(PoolOptions options) {
        options.open = [this](const Settings& settings) { return open_sqlite(settings, writer_); };
        return make_pool(settings(), schema(), std::move(options));
    }
    static int count_on(Pool& pool) { return pool.acquire().dataset("Cuenta").open().as_integer("Total"); }

    static void insert_on(Session& session, const std::string& key) {
        session.run("INSERT INTO Prueba (Clave) VALUES (?1)", {Value(key)});
    }
    // The keys stored, as another connection reads them.
    std::string stored() {
        std::string keys;
        Connection c = pool_->acquire();
        Dataset d = c.dataset("Claves");
        for (d.open(); !d.eof(); d.next()) keys += d.as_text("Clave") + " ";
        return keys;
    }
    // Begins the transactions of `sessions` on threads of their own, each waiting for the writer
    // behind the holder, then running `work` on its session.
    template <typename Work>
    std::vector<std::future<void>> queue_behind_holder(std::vector<Session*> sessions, Work work) {
        std::vector<std::future<void>> queued;
        for (Session* session : sessions)
            queued.push_back(std::async(std::launch::async, [session, work] {
                session->begin();
                work(*session);
            }));
        EXPECT_TRUE(testing::eventually([&] { return writer_->waiting() == sessions.size(); }));
        return queued;
    }

    std::shared_ptr<WriterProbe> probe_ = std::make_shared<WriterProbe>();
    std::shared_ptr<SqliteWriter> writer_;
};

TEST_P(SqliteWriterTest, MemberRollbackInsideAGroupKeepsTheOthersWork) {
    const auto first = caller(), rolled_back = caller(), last = caller();
    first->begin();
    insert_on(*first, "a");
    auto queued = queue_behind_holder({rolled_back.get(), last.get()}, [&](Session& session) {
        insert_on(session, &session == rolled_back.get() ? "b" : "c");
        if (&session == rolled_back.get()) {
            session.rollback();
        } else {
            session.commit();
        }
    });
    first->commit();  // returns once the group, ended by the last member, committed
    for (auto& member : queued) member.get();
    EXPECT_EQ(probe_->commits.load(), 1);
    EXPECT_EQ(stored(), "a c ");

    // Reads outside a transaction stay on the caller's own connection.
    const int on_writer = probe_->statements.load();
    EXPECT_EQ(first->run("SELECT COUNT(*) FROM Prueba", {}).rows[0][0], Value(std::int64_t{2}));
    EXPECT_EQ(probe_->statements.load(), on_writer);
}

TEST_P(SqliteWriterTest, FailedGroupCommitFailsEveryMemberWithItsErrorAndTheWriterGoesOn) {
    const auto first = caller(), second = caller(), third = caller();
    probe_->fail_next_commit = true;
    first->begin();
    insert_on(*first, "a");
    auto queued = queue_behind_holder({second.get(), third.get()}, [&](Session& session) {
        insert_on(session, &session == second.get() ? "b" : "c");
        session.commit();
    });
    const auto fails_with_the_commits_error = [](auto&& commit) {
        try {
            commit();
            ADD_FAILURE() << "a member of a failed group committed";
        } catch (const Error& error) {
            EXPECT_EQ(error.kind(), kDatabaseError);
            EXPECT_STREQ(error.what(), "disk I/O error");
        }
    };
    fails_with_the_commits_error([&] { first->commit(); });
    for (auto& member : queued) fails_with_the_commits_error([&] { member.get(); });
    EXPECT_EQ(probe_->commits.load(), 1);
    EXPECT_EQ(stored(), "");

    first->begin();
    insert_on(*first, "d");
    first->commit();
    EXPECT_EQ(stored(), "d ");
}

// A failure that rolls the group's transaction back while a member holds the writer fails that
// member's later statements with it; the members waiting for the COMMIT lost their work through no
// fault of theirs: the writer runs it again, and they commit as if nothing had happened. The
// failure comes from the disk, or from a trigger that rolls back.
TEST_P(SqliteWriterTest, FailureEndingTheGroupsTransactionRunsTheOthersWorkAgain) {
    writer_->alone(this, [](Session& session) {
        session.run_script("CREATE TRIGGER Prueba_Rechaza BEFORE INSERT ON Prueba WHEN NEW.Clave = 'refused' "
                           "BEGIN SELECT RAISE(ROLLBACK, 'refused by the trigger'); END");
    });
    const struct {
        const char* name;
        std::function<void(Session&)> lose_the_transaction;
        const char* failure;
    } cases[] = {
        {"the disk", [](Session& session) { session.run(kLoseTheTransaction, {}); }, "disk I/O error"},
        {"a trigger", [](Session& session) { insert_on(session, "refused"); }, "refused by the trigger"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writer_->alone(this, [](Session& session) { session.run("DELETE FROM Prueba", {}); });
        const auto innocent = caller(), holder = caller();
        innocent->begin();
        insert_on(*innocent, "a");
        // A step of the innocent's that failed and was undone alone runs again as it ran.
        innocent->savepoint("paso");
        insert_on(*innocent, "x");
        EXPECT_THROW(innocent->run("INSERT INTO Prueba (Clave) VALUES (NULL)", {}), Error);
        innocent->run_script("ROLLBACK TO SAVEPOINT paso; RELEASE SAVEPOINT paso");
        EXPECT_EQ(innocent->run("SELECT COUNT(*) FROM Prueba", {}).rows.at(0).at(0), Value(std::int64_t{1}));
        auto queued = queue_behind_holder({holder.get()}, [&](Session& session) {
            insert_on(session, "b");
            try {
                c.lose_the_transaction(session);
                ADD_FAILURE() << "the transaction was not lost";
            } catch (const Error& error) {
                EXPECT_STREQ(error.what(), c.failure);
            }
            try {
                insert_on(session, "c");
                ADD_FAILURE() << "a statement ran after its transaction was lost";
            } catch (const Error& error) {
                EXPECT_STREQ(error.what(), c.failure);
            }
            session.rollback();
        });
        innocent->commit();
        queued[0].get();
        EXPECT_EQ(stored(), "a ");

        holder->begin();  // the next transaction goes on in a group of its own
        insert_on(*holder, "e");
        holder->commit();
        EXPECT_EQ(stored(), "a e ");
    }
}

// A member whose work gives anything else when it runs again (here a random number), whose work
// is lost a second time, or whose statements were too large to keep, is undone and gets a race
// lost, which its caller runs again.
TEST_P(SqliteWriterTest, WorkThatCannotRunAgainAsItRanIsARaceLost) {
    writer_->alone(this, [](Session& session) {
        session.run_script("CREATE TRIGGER Prueba_Rechaza BEFORE INSERT ON Prueba WHEN NEW.Clave = 'refused' "
                           "BEGIN SELECT RAISE(ROLLBACK, 'refused by the trigger'); END");
    });
    const auto fails_its_group = [](Session& session) {
        EXPECT_THROW(insert_on(session, "refused"), Error);
        session.rollback();
    };
    {
        SCOPED_TRACE("a random number");
        const auto random = caller(), steady = caller(), holder = caller();
        random->begin();
        random->run("SELECT random()", {});  // what its caller decided on
        insert_on(*random, "r");
        auto queued = queue_behind_holder({steady.get(), holder.get()}, [&](Session& session) {
            if (&session == holder.get()) return fails_its_group(session);
            insert_on(session, "s");
            session.commit();
        });
        EXPECT_THROW(random->commit(), ConflictError);
        for (auto& member : queued) member.get();
        EXPECT_EQ(stored(), "s ");
    }
    {
        SCOPED_TRACE("too large to keep");
        writer_->alone(this, [](Session& session) { session.run("DELETE FROM Prueba", {}); });
        const auto large = caller(), holder = caller();
        large->begin();
        large->run("INSERT INTO Prueba (Clave, Nombre) VALUES ('l', ?1)",
                   {Value(std::string(MemberRecord::kMaxBytes, 'x'))});
        auto queued = queue_behind_holder({holder.get()}, fails_its_group);
        EXPECT_THROW(large->commit(), ConflictError);
        queued[0].get();
        EXPECT_EQ(stored(), "");
    }
    {
        SCOPED_TRACE("lost twice");
        writer_->alone(this, [](Session& session) { session.run("DELETE FROM Prueba", {}); });
        const auto innocent = caller(), first = caller(), second = caller();
        innocent->begin();
        insert_on(*innocent, "a");
        auto queued = queue_behind_holder({first.get(), second.get()}, fails_its_group);
        EXPECT_THROW(innocent->commit(), ConflictError);
        for (auto& member : queued) member.get();
        EXPECT_EQ(stored(), "");
    }
}

// Sixteen callers of a pool of ten share one COMMIT. Each member commits only once another caller
// waits for the turn, so that the group stays open until the last one; the members waiting for
// its COMMIT stand aside, so that the callers beyond the ten get connections, and so does a reader
// while the last member holds the turn: it sees none of the group's work yet.
TEST_P(SqliteWriterTest, GroupOutgrowsThePoolWhileItsMembersWaitForTheirCommit) {
    constexpr int kCallers = 16;
    PoolOptions options;
    options.wait = std::chrono::minutes(1);
    const auto pool = pool_on_writer(options);
    std::atomic<int> joined{0};
    std::vector<std::future<void>> callers;
    for (int i = 0; i < kCallers; ++i)
        callers.push_back(std::async(std::launch::async, [&, i] {
            Connection connection = pool->acquire();
            Transaction transaction(connection);
            connection.command("Inserta").param("Clave", "c" + std::to_string(i)).execute();
            if (++joined < kCallers) {
                EXPECT_TRUE(testing::eventually([&] { return writer_->waiting() > 0; }, std::chrono::seconds(10)))
                    << "no caller came behind member " << joined.load();
            } else {
                EXPECT_EQ(count_on(*pool), 0);
            }
            transaction.commit();
        }));
    for (auto& caller : callers) caller.get();
    EXPECT_EQ(probe_->commits.load(), 1);
    EXPECT_EQ(count_on(*pool), kCallers);
}

// A member's commit stands once its group's COMMIT is on the disk, though every place of the pool
// was lent while it waited: it goes on with its own connection, and the pool keeps all three when
// they come back (at most twice its bound are open), so that the next group finds them warm.
TEST_P(SqliteWriterTest, CommitStandsThoughThePoolFilledWhileItWaited) {
    PoolOptions options;
    options.max_connections = 2;
    options.wait = std::chrono::milliseconds(50);
    const auto pool = pool_on_writer(options);
    const auto last = caller();  // keeps the group open behind the member until `go`
    std::promise<void> go;
    const std::shared_future<void> going = go.get_future().share();
    {
        Connection member = pool->acquire();
        Transaction transaction(member);
        member.command("Inserta").param("Clave", "m").execute();
        auto behind = queue_behind_holder({last.get()}, [going](Session& session) {
            going.wait();
            insert_on(session, "l");
            session.commit();
        });
        auto committed = std::async(std::launch::async, [&] { transaction.commit(); });
        std::vector<Connection> lent;
        EXPECT_TRUE(testing::eventually(
            [&] {
                try {
                    while (lent.size() < 2) lent.push_back(pool->acquire());
                    return true;
                } catch (const Error&) {
                    return false;
                }
            },
            std::chrono::seconds(10)))
            << "the waiting member's place was not lent";
        EXPECT_THROW(pool->acquire(), Error);
        go.set_value();
        EXPECT_NO_THROW(committed.get());
        behind[0].get();
        EXPECT_EQ(member.dataset("Busca").param("Clave", "m").open().as_text("Clave"), "m");
    }
    EXPECT_EQ(stored(), "l m ");
    EXPECT_EQ(pool->open_connections(), 3u);
}

// A member that would commit its group alone while another caller is still at work on the pool
// waits for that caller to join it (here up to a second: a quarter of the only COMMIT before,
// made slow), and the two share one COMMIT.
TEST_P(SqliteWriterTest, GroupWaitsForACallerStillAtWork) {
    const auto slow = caller();
    probe_->commit_takes = std::chrono::seconds(4);
    slow->begin();
    insert_on(*slow, "s");
    slow->commit();
    probe_->commit_takes = std::chrono::milliseconds(0);

    const auto first = caller();
    const auto second = caller();
    writer_->callers_at_work(2);
    first->begin();
    insert_on(*first, "f");
    const int released = probe_->savepoints_released;
    auto committed = std::async(std::launch::async, [&] { first->commit(); });
    ASSERT_TRUE(testing::eventually([&] { return probe_->savepoints_released > released; }));
    second->begin();
    insert_on(*second, "t");
    writer_->callers_at_work(1);
    second->commit();
    EXPECT_NO_THROW(committed.get());
    EXPECT_EQ(probe_->commits.load(), 2);
    EXPECT_EQ(stored(), "f s t ");
}

// A caller waiting in line for the turn is idle until it comes: its place of the pool serves a
// reader meanwhile, where every place of the pool was lent.
TEST_P(SqliteWriterTest, CallerInLineForTheTurnLendsItsPlaceToAReader) {
    PoolOptions options;
    options.max_connections = 2;
    options.wait = std::chrono::milliseconds(50);
    const auto pool = pool_on_writer(options);
    Connection holding = pool->acquire();
    Transaction holding_transaction(holding);
    holding.command("Inserta").param("Clave", "h").execute();
    Connection in_line = pool->acquire();
    auto waited = std::async(std::launch::async, [&] {
        Transaction transaction(in_line);
        in_line.command("Inserta").param("Clave", "w").execute();
        transaction.commit();
    });
    ASSERT_TRUE(testing::eventually([&] { return writer_->waiting() == 1; }));
    EXPECT_EQ(count_on(*pool), 0);
    holding_transaction.commit();
    EXPECT_NO_THROW(waited.get());
    EXPECT_EQ(stored(), "h w ");
}

// The turn goes to the callers in the order they asked for it, but for a caller that arrives
// while it is on its way to the first in line, still waking: that one goes first, and no caller in
// line is passed more than twice. A holder that gives the turn back and asks again at once,
// over and over, gets it ahead of the callers already waiting at most twice.
TEST_P(SqliteWriterTest, TurnGoesInArrivalOrderButForTwoPassesAtMost) {
    const auto holder = caller();
    std::vector<std::unique_ptr<Session>> waiters;
    for (int i = 0; i < 4; ++i) waiters.push_back(caller());
    std::mutex taken;
    std::vector<std::string> order;
    const auto took = [&](const std::string& who) {
        const std::lock_guard lock(taken);
        order.push_back(who);
    };
    std::atomic<std::size_t> served{0};
    holder->begin();
    std::vector<std::future<void>> queued;
    for (std::size_t i = 0; i < waiters.size(); ++i) {
        queued.push_back(std::async(std::launch::async, [&, i] {
            waiters[i]->begin();
            took(std::to_string(i));
            waiters[i]->rollback();
            ++served;
        }));
        EXPECT_TRUE(testing::eventually([&] { return writer_->waiting() == i + 1; }));
    }
    holder->rollback();
    for (int again = 0; served < waiters.size() && again < 1'000'000; ++again) {
        holder->begin();
        took("again");
        holder->rollback();
    }
    for (auto& waiter : queued) waiter.get();

    std::vector<std::string> waiters_order;
    std::size_t passes = 0;  // turns of the holder before the last waiter's
    for (const std::string& who : order) {
        if (waiters_order.size() == waiters.size()) break;
        if (who == "again") ++passes;
        else waiters_order.push_back(who);
    }
    EXPECT_EQ(waiters_order, (std::vector<std::string>{"0", "1", "2", "3"}));
    EXPECT_LE(passes, kMostPassedOver);
    EXPECT_LE(writer_->turn_waits().most_passed_over, kMostPassedOver);
}

// A read kept prepared, outside a transaction, runs on the writer's warm connection when its turn
// is free, and on the caller's own connection, without waiting, while another call holds it.
TEST_P(SqliteWriterTest, ReadGoesToTheWriterOnlyWhileItsTurnIsFree) {
    const auto reader = caller(), holder = caller();
    const auto read_on_writer = [&] {
        const int before = probe_->statements.load();
        EXPECT_EQ(reader->run_prepared("SELECT COUNT(*) FROM Prueba", {}).rows[0][0], Value(std::int64_t{0}));
        return probe_->statements.load() > before;
    };
    EXPECT_TRUE(read_on_writer());
    holder->begin();
    EXPECT_FALSE(read_on_writer());
    holder->rollback();
    EXPECT_TRUE(read_on_writer());
}

TEST_P(SqliteWriterTest, WaitForTheWriterIsBounded) {
    GroupBounds bounds;
    bounds.wait = std::chrono::milliseconds(50);
    const auto writer = std::make_shared<SqliteWriter>([this] { return open_sqlite_writer(settings()); }, bounds);
    const auto holder = open_sqlite(settings(), writer), other = open_sqlite(settings(), writer);
    holder->begin();
    try {
        std::async(std::launch::async, [&] { insert_on(*other, "x"); }).get();
        ADD_FAILURE() << "a write went by the writer's holder";
    } catch (const ConflictError& error) {
        EXPECT_STREQ(error.what(), "database is locked");
    }
    holder->rollback();
    insert_on(*other, "y");
    EXPECT_EQ(stored(), "y ");
}

// Callers whose waits end while the turn comes to them: each one either holds the turn, alone,
// or gives up with ConflictError, and the line is empty once they are all done. Without any wait
// every caller behind the holder looks at once whether the turn came to it meanwhile.
TEST_P(SqliteWriterTest, WaitsEndingAsTheTurnArrivesLeaveOneHolderAndAnEmptyLine) {
    struct Case {
        std::chrono::milliseconds wait;
        std::chrono::microseconds hold;
        int turns;  // per caller
    };
    for (const Case& c : {Case{std::chrono::milliseconds(0), std::chrono::microseconds(0), 5000},
                          Case{std::chrono::milliseconds(1), std::chrono::microseconds(200), 300}}) {
        SCOPED_TRACE("wait " + std::to_string(c.wait.count()) + " ms");
        GroupBounds bounds;
        bounds.wait = c.wait;
        SqliteWriter writer([this] { return open_sqlite_writer(settings()); }, bounds);
        std::atomic<int> holders{0};
        std::atomic<int> held{0}, given_up{0}, overlapped{0};
        std::vector<std::thread> callers;
        for (int t = 0; t < 8; ++t)
            callers.emplace_back([&] {
                for (int i = 0; i < c.turns; ++i) {
                    try {
                        const SqliteWriter::Turn turn(writer, &turn);
                        overlapped += holders.fetch_add(1) != 0;
                        std::this_thread::sleep_for(c.hold);
                        holders.fetch_sub(1);
                        ++held;
                    } catch (const ConflictError&) {
                        ++given_up;
                    }
                }
            });
        for (std::thread& caller : callers) caller.join();
        EXPECT_EQ(overlapped.load(), 0);
        EXPECT_EQ(held + given_up, 8 * c.turns);
        EXPECT_GT(held.load(), 0);
        EXPECT_EQ(writer.waiting(), 0u);
        const SqliteWriter::Turn free(writer, &writer, std::try_to_lock);
        EXPECT_TRUE(free.held());
    }
}

// While a call holds the writer it may not wait on another service or on another call's lock:
// every writer would wait with it.
TEST_P(SqliteWriterTest, HolderCannotWaitOnAnotherServiceOrAnotherCallsLock) {
    const auto session = caller();
    session->begin();
    EXPECT_TRUE(writer_mark::held());
    remoting::HttpClientRequest request;
    request.host = "127.0.0.1";
    request.port = 9;
    request.target = "/Bin";
    try {
        remoting::http_request(request);
        ADD_FAILURE() << "a request went out while the writer was held";
    } catch (const Error& error) {
        EXPECT_STREQ(error.what(), "A call cannot wait on another service while it holds the database writer");
    }
    runtime::KeyedLocks locks;
    try {
        const runtime::KeyedLocks::Guard guard(locks, "key");
        ADD_FAILURE() << "a lock was taken while the writer was held";
    } catch (const Error& error) {
        EXPECT_STREQ(error.what(), "A call cannot wait on another call's lock while it holds the database writer");
    }
    session->commit();
    EXPECT_FALSE(writer_mark::held());
    const runtime::KeyedLocks::Guard guard(locks, "key");
}

// A caller's connection sees a schema that changed through the writer, also in a statement that
// checks names as it is prepared.
TEST_P(SqliteWriterTest, SchemaChangedThroughTheWriterIsSeenByTheCallersConnection) {
    const auto session = caller();
    session->run("SELECT Nombre FROM Prueba", {});  // the caller's connection has read the schema
    session->run("ALTER TABLE Prueba RENAME COLUMN Nombre TO Apodo", {});
    session->run("ALTER TABLE Prueba RENAME COLUMN Apodo TO Nombre", {});
    EXPECT_EQ(session->run("SELECT COUNT(Nombre) FROM Prueba", {}).rows[0][0], Value(std::int64_t{0}));
}

INSTANTIATE_TEST_SUITE_P(Drivers, SqliteWriterTest, ::testing::Values(Driver::SQLite), testing::driver_case_name);

// Writers in transactions, writes on their own and readers beside them through one pool (fewer
// threads than connections, so that no call waits for the pool): every row written is there and
// no call failed (a writer kept after its transaction ended would leave the others "database is
// locked", a member left waiting for a group that nobody commits would not end).
using ManyWriters = DataLayerTest;

TEST_P(ManyWriters, LoseNoRowAndNoneFails) {
    constexpr int kWriters = 6;
    constexpr int kReaders = 2;
    constexpr int kTransactions = 40;
    std::atomic<int> failures{0};
    std::atomic<bool> writing{true};
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w) {
        threads.emplace_back([&, w] {
            for (int i = 0; i < kTransactions; ++i) {
                try {
                    Connection connection = pool_->acquire();
                    Transaction transaction(connection);
                    for (int row = 0; row < 2; ++row)
                        connection.command("Inserta")
                            .param("Clave", "w" + std::to_string(w) + "-" + std::to_string(i) + "-" + std::to_string(row))
                            .param("Cantidad", row)
                            .execute();
                    transaction.commit();
                    insert("s" + std::to_string(w) + "-" + std::to_string(i));  // a write on its own
                } catch (const std::exception&) {
                    ++failures;
                }
            }
        });
    }
    for (int r = 0; r < kReaders; ++r) {
        threads.emplace_back([&] {
            while (writing.load()) {
                try {
                    count();
                } catch (const std::exception&) {
                    ++failures;
                }
            }
        });
    }
    for (int w = 0; w < kWriters; ++w) threads[std::size_t(w)].join();
    writing = false;
    for (std::size_t r = kWriters; r < threads.size(); ++r) threads[r].join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(count(), kWriters * kTransactions * 3);
}

INSTANTIATE_TEST_SUITE_P(Drivers, ManyWriters, testing::kBothDrivers, testing::driver_case_name);

}  // namespace
}  // namespace zelvantas::data
