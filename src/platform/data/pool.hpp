#pragma once
// The connection pool: at most ten connections to the configured database, shared by all calls.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/data/connection.hpp"
#include "platform/data/settings.hpp"

namespace zelvantas::data {

class Schema;

class Pool : public std::enable_shared_from_this<Pool> {
public:
    static constexpr std::size_t kMaxConnections = 10;
    // How long a caller waits for a connection to come back when all are taken.
    static constexpr std::chrono::seconds kWait{1};

    // Use make_pool.
    Pool(Settings settings, const Schema& schema);
    ~Pool();

    // A free connection, a new one while fewer than kMaxConnections exist, or the first one
    // given back within kWait (waiting again after losing one to another caller). Otherwise
    // Error(kDataAccessError, "Maximum pool size reached. Cannot create a new connection").
    // A connection that cannot be opened fails with the database's error.
    Connection acquire();

    Driver driver() const { return settings_.driver; }
    const Schema& schema() const { return schema_; }

private:
    friend class Connection;
    // A connection comes back: an open transaction is rolled back first; a connection that is
    // lost or cannot roll back is closed instead of kept.
    void give_back(std::unique_ptr<Session> session) noexcept;

    const Settings settings_;
    const Schema& schema_;
    std::mutex mutex_;
    std::condition_variable returned_;
    std::vector<std::unique_ptr<Session>> idle_;
    std::size_t open_ = 0;        // idle and lent out
    std::size_t returns_ = 0;     // counts give-backs, so a waiter sees that one happened
};

// The pool for these settings; connections open when first needed. `schema` must outlive it.
std::shared_ptr<Pool> make_pool(Settings settings, const Schema& schema);

// The database connection of one remote call: taken from the pool at the first request and
// kept until the call ends, when it goes back (also after a failure).
class CallConnection {
public:
    explicit CallConnection(std::shared_ptr<Pool> pool) : pool_(std::move(pool)) {}
    Connection& get();

private:
    std::shared_ptr<Pool> pool_;
    std::optional<Connection> connection_;
};

}  // namespace zelvantas::data
