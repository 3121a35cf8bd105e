// The connection pool on both drivers.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <latch>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "database_fixture.hpp"
#include "platform/data/session.hpp"
#include "platform/system/error.hpp"

namespace zelvantas::data {
namespace {

using namespace std::chrono_literals;
using ConnectionPool = DataLayerTest;

// The connections a pool lends at once, written out rather than read from the pool, so that a
// change of the pool's size fails here.
constexpr std::size_t kPoolSize = 10;

// Virtual time for a pool. Each wait for a connection runs `on_wait` without the pool's lock (what
// other callers do meanwhile), then moves the time on by `step`. A hundredth wait fails the
// test's caller rather than looping on.
class StepClock final : public PoolClock {
public:
    explicit StepClock(std::chrono::milliseconds step = 0ms) : step_(step) {}

    std::function<void()> on_wait;

    time_point now() const override {
        std::lock_guard lock(mutex_);
        return time_point(elapsed_);
    }
    void advance(std::chrono::milliseconds by) {
        std::lock_guard lock(mutex_);
        elapsed_ += by;
    }
    int waits() const {
        std::lock_guard lock(mutex_);
        return waits_;
    }
    void wait_until(std::condition_variable&, std::unique_lock<std::mutex>& pool_lock, time_point) override {
        {
            std::lock_guard lock(mutex_);
            if (++waits_ >= 100) throw std::runtime_error("a hundred waits for one connection");
        }
        pool_lock.unlock();
        if (on_wait) on_wait();
        pool_lock.lock();
        advance(step_);
    }

private:
    const std::chrono::milliseconds step_;
    mutable std::mutex mutex_;  // guards the members below
    std::chrono::steady_clock::duration elapsed_{};
    int waits_ = 0;
};

PoolOptions on(std::shared_ptr<PoolClock> clock) {
    PoolOptions options;
    options.clock = std::move(clock);
    return options;
}

// Real time, as the server's pool runs, reporting each wait for a connection as it begins.
class WatchedClock final : public PoolClock {
public:
    time_point now() const override { return std::chrono::steady_clock::now(); }
    void wait_until(std::condition_variable& returned, std::unique_lock<std::mutex>& pool_lock,
                    time_point deadline) override {
        {
            std::lock_guard lock(mutex_);
            ++waits_;
        }
        began_.notify_all();
        returned.wait_until(pool_lock, deadline);
    }
    // Whether a caller began to wait within a minute.
    bool wait_for_a_waiter() {
        std::unique_lock lock(mutex_);
        return began_.wait_for(lock, std::chrono::minutes(1), [this] { return waits_ > 0; });
    }

private:
    std::mutex mutex_;  // guards waits_
    std::condition_variable began_;
    int waits_ = 0;
};

TEST_P(ConnectionPool, EleventhCallerFailsWhileTenHoldTheirConnections) {
    const auto pool = make_pool(settings(), schema());  // the server's own one-second wait
    std::latch holding(kPoolSize);
    std::latch done(1);
    std::vector<std::jthread> holders;
    for (std::size_t i = 0; i < kPoolSize; ++i) {
        holders.emplace_back([&] {
            try {
                Connection c = pool->acquire();
                c.dataset("Cuenta").open();
                holding.count_down();
                done.wait();  // held for the whole wait of the eleventh caller: over a second
            } catch (const Error& e) {
                ADD_FAILURE() << "fewer than ten connections: " << e.what();
                holding.count_down();
            }
        });
    }
    holding.wait();
    try {
        pool->acquire();
        ADD_FAILURE() << "an eleventh connection";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), "EDAException");
        EXPECT_STREQ(e.what(), "Maximum pool size reached. Cannot create a new connection");
    }
    done.count_down();
    holders.clear();
    EXPECT_EQ(pool->idle_connections(), kPoolSize);  // the connections came back
}

// A statement that must commit apart from a caller's transaction gets a connection of its own
// while every pooled connection is held, each inside a transaction: the holders never wait on each
// other for one (the pool's wait, one second, would fail them).
TEST_P(ConnectionPool, ConnectionsApartServeWhileEveryPooledOneIsHeldInATransaction) {
    if (driver() == Driver::SQLite) GTEST_SKIP() << "one SQLite connection writes at a time";
    const auto pool = make_pool(settings(), schema());
    std::vector<Connection> held;
    held.reserve(kPoolSize);  // each transaction refers to its connection where it stands
    std::vector<std::unique_ptr<Transaction>> transactions;
    for (std::size_t i = 0; i < kPoolSize; ++i) {
        held.push_back(pool->acquire());
        transactions.push_back(std::make_unique<Transaction>(held.back()));
        held.back().command("Inserta").param("Clave", "pendiente " + std::to_string(i)).execute();
    }
    for (std::size_t i = 0; i < held.size(); ++i) {
        Connection apart = held[i].apart();
        EXPECT_FALSE(apart.in_transaction());
        apart.command("Inserta").param("Clave", "aparte " + std::to_string(i)).execute();
        EXPECT_EQ(apart.dataset("Cuenta").open().as_integer("Total"), int(i) + 1);
    }
    EXPECT_EQ(pool->open_connections(), kPoolSize);  // none of the ten was taken
    transactions.clear();  // rolled back: what was written apart stays
    held.clear();
    EXPECT_EQ(count(), int(kPoolSize));
}

// A stop ends the connections apart as well: the lent one refuses its next statement and no other
// is lent.
TEST_P(ConnectionPool, InterruptEndsTheConnectionsApartToo) {
    const auto pool = make_pool(settings(), schema());
    Connection c = pool->acquire();
    Connection apart = c.apart();
    pool->interrupt();
    EXPECT_THROW(apart.dataset("Cuenta").open(), Error);
    try {
        c.apart();
        ADD_FAILURE() << "a connection apart after the stop";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "The server is stopping");
    }
}

TEST_P(ConnectionPool, WaitingCallerGetsTheConnectionGivenBack) {
    const auto clock = std::make_shared<WatchedClock>();
    PoolOptions options = on(clock);
    options.wait = std::chrono::minutes(2);  // longer than any machine takes to give one back
    const auto pool = make_pool(settings(), schema(), options);
    std::vector<Connection> held;
    for (std::size_t i = 0; i < kPoolSize; ++i) held.push_back(pool->acquire());
    std::jthread giver([&] {
        if (clock->wait_for_a_waiter()) held.pop_back();  // once the caller waits
    });
    Connection c = pool->acquire();  // waits until the giver lets one go
    EXPECT_EQ(c.dataset("Cuenta").open().as_integer("Total"), 0);
}

TEST_P(ConnectionPool, ConnectionGivenBackAfterAFailureServesTheNextCaller) {
    {
        Connection c = pool_->acquire();
        c.command("Comienza").execute();  // a transaction the caller leaves open
        c.command("Inserta").param("Clave", "a").execute();
        EXPECT_THROW(c.command("Falla").execute(), Error);
    }
    Connection c = pool_->acquire();  // the same connection, the only one idle
    EXPECT_EQ(c.dataset("Cuenta").open().as_integer("Total"), 0);  // rolled back
    Transaction t(c);
    c.command("Inserta").param("Clave", "b").execute();
    t.commit();
    EXPECT_EQ(count(), 1);
}

// A connection given back right after its transaction began, no statement run in it, is kept for
// the next caller, outside any transaction.
TEST_P(ConnectionPool, ConnectionGivenBackRightAfterBeginIsKeptWithNoTransaction) {
    Session* opened = nullptr;
    PoolOptions options;
    options.open = [&](const Settings& s) {
        std::unique_ptr<Session> session = driver() == Driver::PostgreSQL ? open_postgresql(s) : open_sqlite(s);
        opened = session.get();
        return session;
    };
    const auto pool = make_pool(settings(), schema(), options);
    {
        Connection c = pool->acquire();
        opened->begin();
        EXPECT_TRUE(c.in_transaction());
    }
    EXPECT_EQ(pool->open_connections(), 1u);
    EXPECT_EQ(pool->idle_connections(), 1u);
    Connection c = pool->acquire();
    EXPECT_FALSE(c.in_transaction());
    c.command("Inserta").param("Clave", "a").execute();
    EXPECT_EQ(count(), 1);  // stored at once, seen from another connection
}

// The wait used to start again at every wake-up, so a caller that kept losing the connections
// given back to others could wait many seconds. It gives up when its one second is over, whether
// nobody gives a connection back or each one given back is taken by another caller first.
TEST_P(ConnectionPool, CallerGivesUpAtTheOneDeadlineOfItsRequest) {
    const struct {
        const char* name;
        bool others_take_the_returned;
    } cases[] = {{"nobody gives one back", false}, {"others take each one given back", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto clock = std::make_shared<StepClock>(300ms);
        const auto pool = make_pool(database_->settings(), schema(), on(clock));
        std::vector<Connection> held;
        for (std::size_t i = 0; i < kPoolSize; ++i) held.push_back(pool->acquire());
        if (c.others_take_the_returned) {
            clock->on_wait = [&] {
                held.pop_back();
                held.push_back(pool->acquire());
            };
        }
        try {
            pool->acquire();
            ADD_FAILURE() << "a connection";
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), "Maximum pool size reached. Cannot create a new connection");
        }
        EXPECT_EQ(clock->waits(), 4);  // 300 ms each: at 1,200 ms the second is over
    }
}

// A connection idle for the idle timeout (a minute) is closed, at the sweep and at an acquire; one
// that is lent is never touched, however long.
TEST_P(ConnectionPool, IdleConnectionsCloseAfterAMinuteAndLentOnesNever) {
    const auto clock = std::make_shared<StepClock>();
    const auto pool = make_pool(database_->settings(), schema(), on(clock));
    std::optional<Connection> first(pool->acquire());
    std::optional<Connection> second(pool->acquire());
    Connection lent = pool->acquire();
    lent.command("Inserta").param("Clave", "a").execute();
    first.reset();  // idle from 0 s
    clock->advance(30s);
    second.reset();  // idle from 30 s

    clock->advance(29'999ms);
    pool->close_idle_connections();
    EXPECT_EQ(pool->open_connections(), 3u);
    clock->advance(1ms);  // the first has been idle for a minute
    pool->close_idle_connections();
    EXPECT_EQ(pool->open_connections(), 2u);
    EXPECT_EQ(pool->idle_connections(), 1u);

    clock->advance(30s);  // the second too: an acquire closes it and opens a new connection
    {
        Connection next = pool->acquire();
        EXPECT_EQ(pool->open_connections(), 2u);
        EXPECT_EQ(pool->idle_connections(), 0u);
    }
    clock->advance(1h);
    pool->close_idle_connections();
    EXPECT_EQ(pool->open_connections(), 1u);  // the lent one
    EXPECT_EQ(lent.dataset("Cuenta").open().as_integer("Total"), 1);
}

// A session in a transaction that its rollback cannot end; the rollback raises what the test says.
class FailingRollback final : public Session {
public:
    explicit FailingRollback(std::function<void()> raise) : raise_(std::move(raise)) {}
    Result run(const std::string&, const std::vector<Value>&) override { return {}; }
    std::vector<Column> describe(const std::string&) override { return {}; }
    void run_script(const std::string&) override {}
    void begin() override {}
    void commit() override {}
    void rollback() override { raise_(); }
    bool in_transaction() const override { return true; }
    bool usable() const override { return true; }

private:
    std::function<void()> raise_;
};

TEST(ConnectionPoolGiveBack, NeverThrowsWhateverTheRollbackRaises) {
    const struct {
        const char* name;
        std::function<void()> raise;
    } cases[] = {
        {"database error", [] { throw Error("EDatabaseError", "rollback failed"); }},
        {"standard exception", [] { throw std::runtime_error("rollback failed"); }},
        {"anything else", [] { throw 42; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int opened = 0;
        PoolOptions options;
        options.open = [&](const Settings&) {
            ++opened;
            return std::make_unique<FailingRollback>(c.raise);
        };
        const auto pool = make_pool(Settings{}, test_schema(), options);
        EXPECT_NO_THROW({ Connection given_back = pool->acquire(); });
        EXPECT_EQ(pool->open_connections(), 0u);  // closed, not kept in its transaction
        { Connection next = pool->acquire(); }
        EXPECT_EQ(opened, 2);
    }
}

INSTANTIATE_TEST_SUITE_P(Drivers, ConnectionPool, testing::kBothDrivers, testing::driver_case_name);

}  // namespace
}  // namespace zelvantas::data
