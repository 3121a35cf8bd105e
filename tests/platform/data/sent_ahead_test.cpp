// Statements sent ahead (Dataset::send, Command::send): on PostgreSQL they go to the server with
// the next statement whose answer is awaited, in one round trip; on SQLite queries sent outside a
// transaction wait for the next query awaited, and the rest runs at once. Either way they run in
// the order they were sent, and a failure among them keeps nothing of the work.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "database_fixture.hpp"
#include "platform/data/connection.hpp"
#include "platform/data/schema.hpp"
#include "platform/data/session.hpp"
#include "platform/system/error.hpp"
#include "platform/system/text.hpp"

namespace zelvantas::data {
namespace {

using SentAhead = DataLayerTest;

std::set<std::string> stored_keys(Connection& c) {
    std::set<std::string> out;
    Dataset claves = c.dataset("Claves");
    for (claves.open(); !claves.eof(); claves.next()) out.insert(claves.as_text("Clave"));
    return out;
}

void empty(Connection& c) {
    c.command(SchemaItem::from_text(ItemKind::Command, "Vacia", "DELETE FROM Prueba")).execute();
}

std::string keys(Connection& c) {
    std::string out;
    for (const std::string& key : stored_keys(c)) out += key;
    return out;
}

TEST_P(SentAhead, SentStatementsRunInOrderAndCommitTogether) {
    Connection c = pool_->acquire();
    {
        Transaction transaction(c);
        c.command("Inserta").param("Clave", "a").send();
        Dataset cuenta = c.dataset("Cuenta");
        cuenta.send();
        c.command("Inserta").param("Clave", "b").send();
        EXPECT_EQ(cuenta.as_integer("Total"), 1);  // after the first insert, before the second
        EXPECT_EQ(count(), 0);                     // nothing committed yet
        transaction.commit();
    }
    EXPECT_EQ(count(), 2);
    Dataset busca = c.dataset("Busca");
    busca.param("Clave", "b").send();
    EXPECT_EQ(busca.as_text("Clave"), "b");  // a read sent outside a transaction
}

// A statement that fails among others sent with it: the failure is its own, wherever it raises (at
// a read, at the COMMIT), nothing of the transaction is stored, and the connection serves the next
// caller.
TEST_P(SentAhead, AFailureInTheMiddleKeepsNothingAndLeavesTheConnectionUsable) {
    for (const bool read_before_commit : {false, true}) {
        SCOPED_TRACE(read_before_commit ? "a read after the failure" : "the commit after the failure");
        Connection c = pool_->acquire();
        std::string failure;
        try {
            Transaction transaction(c);
            c.command("Inserta").param("Clave", "a").send();
            c.command("Falla").send();
            c.command("Inserta").param("Clave", "b").send();
            Dataset cuenta = c.dataset("Cuenta");
            cuenta.send();
            if (read_before_commit) cuenta.eof();
            transaction.commit();
        } catch (const Error& e) {
            failure = text::to_lower_ascii(e.what());
        }
        EXPECT_NE(failure.find("noexiste"), std::string::npos) << failure;
        EXPECT_FALSE(c.in_transaction());
        EXPECT_EQ(count(), 0);
        c.command("Inserta").param("Clave", "c").execute();
        EXPECT_EQ(keys(c), "c");
        empty(c);
    }
}

// Queries sent outside a transaction run before whatever the connection does next (here a write),
// and when one of those that run together fails, each of them answers with the failure, and the
// connection serves on.
TEST_P(SentAhead, QueriesSentOutsideATransactionRunBeforeWhatFollowsAndShareAFailure) {
    Connection c = pool_->acquire();
    Dataset before = c.dataset("Cuenta");
    before.send();
    c.command("Inserta").param("Clave", "a").execute();
    EXPECT_EQ(before.as_integer("Total"), 0);

    Dataset cuenta = c.dataset("Cuenta");
    cuenta.send();
    Dataset falla = c.dataset("FallaAlLeer");
    falla.send();
    Dataset busca = c.dataset("Busca");
    busca.param("Clave", "a");
    EXPECT_THROW(busca.open(), Error);
    EXPECT_THROW(cuenta.eof(), Error);
    EXPECT_THROW(falla.eof(), Error);
    EXPECT_FALSE(c.in_transaction());
    EXPECT_EQ(busca.open().as_text("Clave"), "a");

    // Sent and never awaited: the connection goes back to its pool with it unsent.
    c.dataset("Cuenta").send();
}

// A savepoint rolled back drops what was sent inside it, sent to the server already or not; what
// the outer transaction sent before and after it is stored.
TEST_P(SentAhead, SavepointRolledBackDropsWhatWasSentInsideIt) {
    for (const bool savepoint_sent : {false, true}) {
        SCOPED_TRACE(savepoint_sent ? "the savepoint reached the server" : "the savepoint still unsent");
        Connection c = pool_->acquire();
        empty(c);
        {
            Transaction outer(c);
            c.command("Inserta").param("Clave", "a").send();
            {
                Transaction inner(c);
                c.command("Inserta").param("Clave", "b").send();
                if (savepoint_sent) {
                    EXPECT_EQ(c.dataset("Cuenta").open().as_integer("Total"), 2);
                }
                c.command("Inserta").param("Clave", "x").send();
            }
            c.command("Inserta").param("Clave", "c").send();
            outer.commit();
        }
        EXPECT_EQ(keys(c), "ac");
    }
}

// Outside a transaction the statements of one round trip run in one of their own: a key drawn
// among them is not handed out when another of them fails, since the failure gave it back. A
// statement sent and never awaited does not run at all.
TEST_P(SentAhead, AKeyDrawnBesideAFailureIsNotHandedOut) {
    if (GetParam() != Driver::PostgreSQL) GTEST_SKIP() << "SQLite runs a statement sent at once";
    const auto draw = [](Connection& c) {
        Dataset folio = c.dataset("spFolio");
        folio.param("Campo", "Prueba").param("Serie", "").send();
        return folio;
    };
    {
        Connection c = pool_->acquire();
        Dataset folio = draw(c);
        Dataset falla = c.dataset(SchemaItem::from_text(ItemKind::Dataset, "Falla", "SELECT * FROM NoExiste"));
        falla.send();
        EXPECT_THROW(falla.eof(), Error);
        EXPECT_THROW(folio.as_integer("Folio"), Error);
        draw(c);  // never awaited: it goes back to the pool unsent
    }
    Connection c = pool_->acquire();
    EXPECT_EQ(draw(c).as_integer("Folio"), 1);
    EXPECT_EQ(draw(c).as_integer("Folio"), 2);
}

// The connection cut by the server while transactions of sent statements are on their way: a
// transaction answered as committed is stored whole, one that failed is stored whole or not at all
// (its COMMIT may have run before the cut), and the pool's next connections work.
TEST_P(SentAhead, ConnectionsCutWhileTheirRoundTripsAreOutLoseNoAnsweredTransaction) {
    if (GetParam() != Driver::PostgreSQL) GTEST_SKIP() << "a cut of the server's connection";
    constexpr int kWorkers = 4, kFailuresWanted = 5;
    std::mutex mutex;
    std::set<std::string> answered;
    std::atomic<int> failed{0};
    std::atomic<bool> stop{false};
    std::vector<int> transactions(kWorkers, 0);
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&, w] {
            for (int& t = transactions[std::size_t(w)]; !stop; ++t) {
                const std::string key = std::to_string(w) + "-" + std::to_string(t);
                try {
                    Connection c = pool_->acquire();
                    Transaction transaction(c);
                    c.command("Inserta").param("Clave", key + "a").send();
                    c.command("Inserta").param("Clave", key + "b").send();
                    transaction.commit();
                    const std::lock_guard lock(mutex);
                    answered.insert(key);
                } catch (const Error&) {
                    ++failed;
                }
            }
        });
    }
    // Cuts every other connection of the test's database, again and again, until some of the
    // workers' transactions met a cut.
    const std::unique_ptr<Session> cutter = open_postgresql(database_->settings());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int cuts = 0;
    while (failed < kFailuresWanted && std::chrono::steady_clock::now() < deadline) {
        const Result cut = cutter->run(
            "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = current_database() "
            "AND pid <> pg_backend_pid() AND application_name = 'ServerZelvantas'",
            {});
        cuts += int(cut.rows.size());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    stop = true;
    for (std::thread& worker : workers) worker.join();
    EXPECT_GT(cuts, 0);
    EXPECT_GE(failed, kFailuresWanted) << "too few transactions met a cut";
    // The pool's idle connections cut last fail their next statement, once each, and are closed;
    // then every statement works again.
    {
        std::vector<Connection> idle;
        for (int w = 0; w < kWorkers; ++w) idle.push_back(pool_->acquire());
        for (Connection& c : idle) {
            try {
                c.dataset("Cuenta").open();
            } catch (const Error&) {
            }
        }
    }
    Connection c = pool_->acquire();
    const std::set<std::string> stored = stored_keys(c);
    for (int w = 0; w < kWorkers; ++w) {
        for (int t = 0; t < transactions[std::size_t(w)]; ++t) {
            const std::string key = std::to_string(w) + "-" + std::to_string(t);
            const bool a = stored.count(key + "a") == 1;
            EXPECT_EQ(a, stored.count(key + "b") == 1) << key << " stored in half";
            if (answered.count(key)) {
                EXPECT_TRUE(a) << key << " answered but lost";
            }
        }
    }
    c.command("Inserta").param("Clave", "after").execute();
    EXPECT_EQ(count(), int(stored.size()) + 1);
}

INSTANTIATE_TEST_SUITE_P(Drivers, SentAhead, testing::kBothDrivers, testing::driver_case_name);

}  // namespace
}  // namespace zelvantas::data
