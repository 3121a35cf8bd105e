#pragma once
// The connection pool: at most ten connections to the configured database, shared by all calls.
// A caller that finds all ten lent waits up to one second in all for one to come back; a
// connection left idle for a minute is closed. A connection whose commit waits for the SQLite
// writer's group to reach the disk stands aside meanwhile: it does not count among the ten, and
// takes its place back after its wait even when the others are all lent (its commit stands, and
// its caller goes on with it), so that more than ten may be lent for a moment; never more than
// twenty are open, and every one that comes back is kept, so that the next group finds its
// connections warm. Beside them, a few connections apart serve the short statements that commit on their own while a caller's transaction stays open
// (acquire_apart). Safe to use from any number of threads; each lent connection holds the pool,
// which ends when the last of them came back.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "platform/data/background_failures.hpp"
#include "platform/data/connection.hpp"
#include "platform/data/pool_clock.hpp"
#include "platform/data/settings.hpp"
#include "platform/system/mutex.hpp"

namespace zelvantas::data {

class Schema;
class SqliteLogGate;
class SqliteWriter;
struct TurnWaits;

struct PoolOptions {
    // How long a caller waits, in all, for a connection to come back when all are lent.
    std::chrono::milliseconds wait{1000};
    // An idle connection unused this long is closed.
    std::chrono::milliseconds idle_timeout{60'000};
    // How often, in real time, the idle connections are looked over besides each acquire and
    // give-back (so that an idle server closes them too).
    std::chrono::milliseconds sweep_interval{5'000};
    std::shared_ptr<PoolClock> clock = real_time_pool_clock();
    // Opens a new connection; empty: the driver of the settings. Tests give sessions of their own.
    std::function<std::unique_ptr<Session>(const Settings&)> open;
    // How many connections the pool may have lent at once, those standing aside not counted
    // (Pool::kMaxConnections); twice as many may be open.
    std::size_t max_connections = 10;
    // Told the failures of the SQLite writer's checkpoints.
    BackgroundFailures failures;
};

class Pool : public std::enable_shared_from_this<Pool> {
public:
    static constexpr std::size_t kMaxConnections = 10;
    // How many connections may be open for each place of the bound: one lent, one standing aside.
    static constexpr std::size_t kOpenPerPlace = 2;
    // The connections kept apart for the short statements that commit on their own while a
    // caller's transaction is open (Connection::apart).
    static constexpr std::size_t kApartConnections = 4;
    // How long a statement apart waits for a row lock: the caller's own transaction may hold the
    // row it asks for, a wait that would otherwise never end.
    static constexpr std::chrono::milliseconds kApartLockTimeout{10'000};

    // Use make_pool.
    Pool(Settings settings, const Schema& schema, PoolOptions options);
    ~Pool();

    // A free connection, a new one while fewer than kMaxConnections exist, or one given back
    // before the wait that began with this request is over. Otherwise
    // Error(kDataAccessError, "Maximum pool size reached. Cannot create a new connection").
    // A connection that cannot be opened fails with the database's error.
    Connection acquire();

    // A connection of a small pool of its own (kApartConnections, the same wait), for one short
    // statement that must commit on its own while a connection of this pool holds a transaction
    // open. Borrowing it never waits for a connection of this pool, so a caller that holds one
    // of them does not wait on itself or on the other holders. It must be given back before the
    // caller waits on anything else. Made at the first call.
    Connection acquire_apart();

    // Ends the statements running on lent connections, which are closed when they come back, and
    // refuses every later acquire with Error(kDataAccessError, "The server is stopping"): how a
    // stop ends the calls that did not finish in time. The connections apart with them.
    void interrupt();

    // Closes the idle connections unused for the idle timeout; lent ones are never touched.
    void close_idle_connections();
    // Connections open now: idle and lent.
    std::size_t open_connections() const;
    std::size_t idle_connections() const;

    // On SQLite, how long callers waited for the writer's turn so far (sqlite_writer.hpp).
    std::optional<TurnWaits> turn_waits() const;

    Driver driver() const { return settings_.driver; }
    const Schema& schema() const { return schema_; }

private:
    friend class Connection;
    struct Idle {
        std::unique_ptr<Session> session;
        PoolClock::time_point since;
    };

    std::size_t most_open() const { return kOpenPerPlace * options_.max_connections; }
    // A connection comes back: an open transaction is rolled back first; a connection that is
    // lost or cannot roll back (whatever the rollback raises) is closed instead of kept.
    void give_back(std::unique_ptr<Session> session) noexcept LOCKS_EXCLUDED(mutex_);
    // A lent connection's commit begins (true) or ends (false) waiting apart (Session::waits_apart).
    void stand_aside(bool waiting) noexcept LOCKS_EXCLUDED(mutex_);
    // Takes the idle connections whose time is up out of the pool (mutex_ held); they are closed
    // by whoever destroys them, after the mutex is let go.
    std::vector<std::unique_ptr<Session>> take_expired() EXCLUSIVE_LOCKS_REQUIRED(mutex_);
    std::unique_ptr<Session> open_session() const;
    // Hands `session` out (mutex_ held).
    Connection lend(std::unique_ptr<Session> session) EXCLUSIVE_LOCKS_REQUIRED(mutex_);
    // Tells the SQLite writer how many callers are at work on a lent connection.
    void tell_writer() EXCLUSIVE_LOCKS_REQUIRED(mutex_);
    void sweep();

    const Settings settings_;
    const Schema& schema_;
    const PoolOptions options_;
    // On SQLite, where the pool's reports wait while the log is held past its bound, and the one
    // connection through which the pool's connections write.
    const std::shared_ptr<SqliteLogGate> log_gate_;
    const std::shared_ptr<SqliteWriter> writer_;
    mutable Mutex mutex_;
    std::condition_variable returned_;
    std::condition_variable closing_changed_;
    std::vector<Idle> idle_ GUARDED_BY(mutex_);  // the most recently given back last
    std::vector<Session*> lent_ GUARDED_BY(mutex_);  // each leaves before its session can close
    bool interrupted_ GUARDED_BY(mutex_) = false;
    std::size_t open_ GUARDED_BY(mutex_) = 0;  // idle and lent out
    std::size_t aside_ GUARDED_BY(mutex_) = 0;  // lent and standing aside, not counted in the bound
    bool closing_ GUARDED_BY(mutex_) = false;
    std::shared_ptr<Pool> apart_ GUARDED_BY(mutex_);  // made by the first acquire_apart
    std::thread sweeper_;
};

// The pool for these settings; connections open when first needed. `schema` must outlive it.
std::shared_ptr<Pool> make_pool(Settings settings, const Schema& schema, PoolOptions options = {});

}  // namespace zelvantas::data
