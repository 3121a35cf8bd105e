// The call context: the call's connection taken on first use and given back at the end or before
// a wait on a sibling service (from a share of the pool while it holds a service's place), and
// its transactions.
#include "runtime/call_context.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <future>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "platform/remoting/worker_pool.hpp"
#include "platform/system/error.hpp"
#include "platform/system/text.hpp"
#include "platform/system/text_file.hpp"
#include "runtime/key_generator.hpp"
#include "support/database_test.hpp"
#include "support/eventually.hpp"
#include "support/fixed_clock.hpp"
#include "support/injected_failure.hpp"
#include "support/temp_folder.hpp"

namespace zelvantas::runtime {
namespace {

class CallContextTest : public testing::DatabaseTest {
protected:
    // A call in the test's server environment.
    CallContext context() {
        if (!environment_) {
            environment_ = std::make_shared<ServerEnvironment>();
            environment_->clock = std::make_shared<testing::FixedClock>(CivilTime{2026, 6, 11, 8, 5, 9, 0});
            environment_->logs = std::make_shared<LogWriter>(logs_.path(), logs_.path(), false, environment_->clock);
        }
        return CallContext(environment_, pool_, remoting::Guid::generate());
    }
    std::string error_log() const {
        std::error_code missing;
        return std::filesystem::exists(logs_.file(kServerErrorLog), missing) ? text_file::read_all(logs_.file(kServerErrorLog))
                                                                            : std::string();
    }
    testing::TempFolder logs_;
    std::shared_ptr<ServerEnvironment> environment_;
    // Connections of the pool lent to somebody.
    std::size_t lent() const { return pool_->open_connections() - pool_->idle_connections(); }
    // Adds one to a key counter by an update of the call's own: work of the call's transaction,
    // which also locks the counter's row until the transaction ends (the key generator draws apart
    // from the transaction on PostgreSQL).
    static void add_one(CallContext& call, const std::string& campo) {
        call.connection()
            .command(data::SchemaItem::from_text(data::ItemKind::Command, "t",
                                                 "UPDATE Folio SET Folio = Folio + 1 WHERE Campo = '" + campo + "'"))
            .execute();
    }
};

TEST_P(CallContextTest, TakesAConnectionOnFirstUseAndGivesItBackAtTheEnd) {
    {
        CallContext unused = context();
        CallContext used = context();
        data::Connection& first = used.connection();
        EXPECT_EQ(&first, &used.connection());
        EXPECT_EQ(lent(), 1u);  // the unused context holds none
    }
    EXPECT_EQ(lent(), 0u);
}

TEST_P(CallContextTest, GivesTheConnectionBackBeforeAWaitButNeverInsideATransaction) {
    CallContext call = context();
    call.connection();
    call.release_connection();
    EXPECT_EQ(lent(), 0u);

    Transaction open(call);
    EXPECT_THROW(call.release_connection(), Error);
}

TEST_P(CallContextTest, CallsWaitingBesideTheWorkersHoldOnlyTheirShareOfTheConnections) {
    context();
    const auto share = std::make_shared<WorkPlaces>(2, 100, std::chrono::seconds(60));
    environment_->waiting_calls_connections = share;
    // More calls holding an outside service's place (a blocking region of the worker pool) than
    // the pool has connections, each keeping its connection until released.
    constexpr int kWaitingCalls = 12;
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    std::atomic<int> done = 0;
    {
        remoting::WorkerPool workers(1, kWaitingCalls);
        for (int i = 0; i < kWaitingCalls; ++i)
            workers.post([&] {
                const remoting::BlockingRegion waiting;
                CallContext call = context();
                call.connection();
                released.wait();
                ++done;
            });
        ASSERT_TRUE(testing::eventually([&] { return share->taken() == 2 && share->waiting() == kWaitingCalls - 2; }));
        EXPECT_EQ(lent(), 2u);
        // A call of the workers still finds a connection.
        CallContext worker_call = context();
        EXPECT_NO_THROW(worker_call.connection());
        release.set_value();
    }
    EXPECT_EQ(done, kWaitingCalls);
    EXPECT_EQ(share->taken(), 0);
}

TEST_P(CallContextTest, InnerTransactionOfACallIsASavepoint) {
    CallContext call = context();
    Transaction outer(call);
    EXPECT_EQ(runtime::Folio(call.connection(), "Prueba", ""), 1);
    {
        Transaction inner(call);
        add_one(call, "Prueba");
    }  // rolled back: the inner work is undone, the outer draw stays
    EXPECT_EQ(runtime::Folio(call.connection(), "Prueba", ""), 2);
    outer.commit();
}

TEST_P(CallContextTest, AfterCommitActionsWaitForTheOutermostCommit) {
    CallContext call = context();
    std::vector<std::string> ran;
    call.after_commit([&] { ran.push_back("outside"); });
    EXPECT_EQ(ran, std::vector<std::string>{"outside"});  // no transaction: at once
    {
        Transaction outer(call);
        {
            Transaction kept(call);
            call.after_commit([&] { ran.push_back("kept savepoint"); });
            kept.commit();
        }
        {
            Transaction undone(call);
            call.after_commit([&] { ran.push_back("undone savepoint"); });
        }
        call.after_commit([&] { ran.push_back("outer"); });
        EXPECT_EQ(ran.size(), 1u);  // nothing before the outermost commit
        outer.commit();
    }
    EXPECT_EQ(ran, (std::vector<std::string>{"outside", "kept savepoint", "outer"}));
    {
        Transaction rolled_back(call);
        call.after_commit([&] { ran.push_back("rolled back"); });
    }
    Transaction next(call);
    next.commit();
    EXPECT_EQ(ran.size(), 3u);  // the rolled-back transaction's action never runs
}

// A step allowed to fail: inside a transaction its failure undoes its own work only (a key
// counter moved on here) and the transaction still commits; in and outside a transaction the cause is written
// to the server's error log.
TEST_P(CallContextTest, FailedStepIsUndoneAloneAndLogged) {
    struct Case {
        bool in_transaction;
        std::int32_t next_key;  // the key drawn after the step
    };
    for (const Case k : {Case{true, 2}, Case{false, 3}}) {
        CallContext call = context();
        call.connection().command(data::SchemaItem::from_text(data::ItemKind::Command, "t", "DELETE FROM Folio"))
            .execute();
        std::remove(logs_.file(kServerErrorLog).c_str());
        std::optional<Transaction> outer;
        if (k.in_transaction) outer.emplace(call);
        EXPECT_EQ(runtime::Folio(call.connection(), "Prueba", ""), 1);
        EXPECT_FALSE(call.try_step("Paso de prueba", [&] {
            add_one(call, "Prueba");
            call.connection().command(data::SchemaItem::from_text(data::ItemKind::Command, "t", "INSERT INTO NoExiste VALUES (1)"))
                .execute();
        }));
        EXPECT_TRUE(call.try_step("Paso bueno", [&] { runtime::Folio(call.connection(), "Otro", ""); }));
        EXPECT_EQ(runtime::Folio(call.connection(), "Prueba", ""), k.next_key);
        if (outer) outer->commit();
        const std::string log = error_log();
        EXPECT_EQ(log.rfind("11-06-26 08:05:09 -> Paso de prueba ( ", 0), 0u) << log;
        EXPECT_NE(text::to_lower_ascii(log).find("noexiste"), std::string::npos) << log;
        EXPECT_EQ(log.find("Paso bueno"), std::string::npos) << log;
        EXPECT_EQ(log.substr(log.size() - 4), " )\r\n");
    }
}

// A step whose failure has a log line of its own is written there only.
TEST_P(CallContextTest, FailedStepWithALogOfItsOwn) {
    CallContext call = context();
    Transaction outer(call);
    std::string seen;
    EXPECT_FALSE(call.try_step([] { throw Error("Paso fallido"); }, [&](const std::exception& e) { seen = e.what(); }));
    outer.commit();
    EXPECT_EQ(seen, "Paso fallido");
    EXPECT_EQ(error_log(), "");
}

// A line made as it is written keeps its place among the lines held while `retrying` runs work,
// and is made once that work ended, its transaction with it; outside such work, at once. A line
// that cannot be made is left out without failing the call.
TEST_P(CallContextTest, MadeLineIsMadeOnceTheWorkEnded) {
    CallContext call = context();
    const std::string log = "Pruebas.txt";
    std::vector<bool> made_in_transaction;
    const auto made = [&](std::string line) {
        return [&call, &made_in_transaction, line] {
            made_in_transaction.push_back(call.connection().in_transaction());
            return line;
        };
    };
    EXPECT_TRUE(call.retrying([&] {
        Transaction transaction(call);
        call.write_log(log, "antes");
        call.write_log_made(log, made("hecha"));
        call.write_log_made(log, []() -> std::string { throw std::bad_alloc(); });
        call.write_log(log, "despues");
        transaction.commit();
        return made_in_transaction.empty();
    }));
    call.write_log_made(log, made("al momento"));
    EXPECT_EQ(made_in_transaction, (std::vector<bool>{false, false}));
    EXPECT_EQ(text_file::read_all(logs_.file(log)), "antes\r\nhecha\r\ndespues\r\nal momento\r\n");
}

// Two calls that take two rows (two key counters) in opposite orders deadlock; the database makes
// one of them lose. Its transaction runs again, whether the loss happened inside a step allowed to
// fail or was raised out of the work, and both calls end with their work stored once. A step never
// keeps a lost race to itself: nothing is logged as failed.
TEST_P(CallContextTest, TransactionThatLostARaceRunsAgain) {
    if (driver() != data::Driver::PostgreSQL) GTEST_SKIP() << "SQLite writers take turns: they never deadlock";
    for (const bool caught : {false, true}) {
        {
            CallContext setup = context();
            setup.connection().command(data::SchemaItem::from_text(data::ItemKind::Command, "t", "DELETE FROM Folio"))
                .execute();
            runtime::Folio(setup.connection(), "Primero", "");
            runtime::Folio(setup.connection(), "Segundo", "");
            std::remove(logs_.file(kServerErrorLog).c_str());
        }
        std::barrier both_hold_one(2);
        const auto run_call = [&](const char* first, const char* second) {
            CallContext call = context();
            int runs = 0;
            const bool stored = call.retrying([&] {
                ++runs;
                Transaction transaction(call);
                add_one(call, first);
                if (runs == 1) both_hold_one.arrive_and_wait();
                if (caught) {
                    if (!call.try_step("Segundo paso", [&] { add_one(call, second); })) return false;
                } else {
                    add_one(call, second);
                }
                transaction.commit();
                return true;
            });
            return std::pair{stored, runs};
        };
        auto one = std::async(std::launch::async, run_call, "Primero", "Segundo");
        auto other = std::async(std::launch::async, run_call, "Segundo", "Primero");
        const auto [one_stored, one_runs] = one.get();
        const auto [other_stored, other_runs] = other.get();
        EXPECT_TRUE(one_stored);
        EXPECT_TRUE(other_stored);
        // The loser runs again at least once (a run again may meet the winner once more).
        EXPECT_GE(one_runs + other_runs, 3);
        CallContext check = context();
        EXPECT_EQ(runtime::Folio(check.connection(), "Primero", ""), 4);  // 1 by the set-up, 2 and 3 by the calls
        EXPECT_EQ(runtime::Folio(check.connection(), "Segundo", ""), 4);
        EXPECT_EQ(error_log(), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Drivers, CallContextTest, testing::kBothDrivers, testing::driver_case_name);

}  // namespace
}  // namespace zelvantas::runtime
