#include "platform/data/pool.hpp"

#include <cassert>

#include "platform/data/errors.hpp"
#include "platform/data/session.hpp"
#include "platform/data/sqlite_log_gate.hpp"
#include "platform/data/sqlite_writer.hpp"
#include "platform/system/error.hpp"

namespace zelvantas::data {

Pool::Pool(Settings settings, const Schema& schema, PoolOptions options)
    : settings_(std::move(settings)),
      schema_(schema),
      options_(std::move(options)),
      log_gate_(settings_.driver == Driver::SQLite ? std::make_shared<SqliteLogGate>() : nullptr),
      writer_(settings_.driver == Driver::SQLite
                  ? std::make_shared<SqliteWriter>([settings = settings_, failures = options_.failures, gate = log_gate_] {
                        return open_sqlite_writer(settings, failures, gate);
                    })
                  : nullptr) {
    // Room for every connection that may be open: lending or giving one back never allocates, so
    // never fails.
    idle_.reserve(most_open());
    lent_.reserve(most_open());
    sweeper_ = std::thread([this] { sweep(); });
}

Pool::~Pool() {
    {
        MutexLock lock(mutex_);
        closing_ = true;
    }
    closing_changed_.notify_all();
    sweeper_.join();
}

Connection Pool::acquire() {
    std::vector<std::unique_ptr<Session>> expired;  // closed once the lock below is let go
    MutexLock lock(mutex_);
    expired = take_expired();
    // One deadline for the whole request: a caller that loses the connections given back to
    // other callers still gives up when its wait is over, not a wait later each time.
    const PoolClock::time_point deadline = options_.clock->now() + options_.wait;
    for (;;) {
        if (interrupted_) throw Error(std::string(kDataAccessError), "The server is stopping");
        assert(idle_.size() + aside_ <= open_);
        // Lent and not standing aside: over the bound for a moment after connections that stood
        // aside took their places back.
        const std::size_t working = open_ - idle_.size() - aside_;
        if (working < options_.max_connections && !idle_.empty()) {
            std::unique_ptr<Session> session = std::move(idle_.back().session);
            idle_.pop_back();
            return lend(std::move(session));
        }
        if (working < options_.max_connections && open_ < most_open()) {
            ++open_;  // the place is taken while the connection opens outside the lock
            lock.unlock();
            std::unique_ptr<Session> session;
            try {
                session = open_session();
                session->waits_apart = [this](bool waiting) { stand_aside(waiting); };
            } catch (...) {
                lock.lock();
                --open_;
                tell_writer();
                returned_.notify_one();
                throw;
            }
            lock.lock();
            if (interrupted_) session->interrupt();
            return lend(std::move(session));
        }
        if (options_.clock->now() >= deadline)
            throw Error(std::string(kDataAccessError),
                        "Maximum pool size reached. Cannot create a new connection");
        options_.clock->wait_until(returned_, lock.native(), deadline);
    }
}

Connection Pool::lend(std::unique_ptr<Session> session) {
    lent_.push_back(session.get());
    tell_writer();
    return Connection(shared_from_this(), std::move(session));
}

void Pool::tell_writer() {
    if (writer_) writer_->callers_at_work(open_ - idle_.size() - aside_);
}

Connection Pool::acquire_apart() {
    std::shared_ptr<Pool> apart;
    {
        MutexLock lock(mutex_);
        if (interrupted_) throw Error(std::string(kDataAccessError), "The server is stopping");
        if (!apart_) {
            PoolOptions options = options_;
            options.max_connections = kApartConnections;
            Settings settings = settings_;
            settings.lock_timeout = kApartLockTimeout;
            apart_ = std::make_shared<Pool>(std::move(settings), schema_, std::move(options));
        }
        apart = apart_;
    }
    return apart->acquire();
}

void Pool::interrupt() {
    std::shared_ptr<Pool> apart;
    {
        MutexLock lock(mutex_);
        interrupted_ = true;
        for (Session* session : lent_) session->interrupt();
        apart = apart_;
    }
    returned_.notify_all();
    if (apart) apart->interrupt();
}

void Pool::give_back(std::unique_ptr<Session> session) noexcept {
    bool keep = false;
    try {
        keep = session->usable();
        if (keep && session->in_transaction()) session->rollback();
        keep = keep && !session->in_transaction();
    } catch (...) {
        keep = false;  // whatever failed, the connection is closed rather than kept or raised
    }
    std::vector<std::unique_ptr<Session>> closing;
    {
        MutexLock lock(mutex_);
        std::erase(lent_, session.get());
        closing = take_expired();
        assert(open_ > idle_.size() + aside_);  // this connection was lent, so counted
        if (keep) {
            idle_.push_back({std::move(session), options_.clock->now()});
        } else {
            --open_;
        }
        tell_writer();
    }
    // One connection came back (or one place to open one): one waiter is woken for it. Waking them
    // all would have every waiter take the lock in turn only for one of them to find it.
    returned_.notify_one();
    // `session`, when not kept, and the expired ones close here, outside the lock.
}

void Pool::stand_aside(bool waiting) noexcept {
    {
        MutexLock lock(mutex_);
        if (waiting) {
            ++aside_;
        } else {
            --aside_;
        }
        tell_writer();
    }
    if (waiting) returned_.notify_one();  // a place is free
}

std::vector<std::unique_ptr<Session>> Pool::take_expired() {
    std::vector<std::unique_ptr<Session>> expired;
    const PoolClock::time_point now = options_.clock->now();
    std::erase_if(idle_, [&](Idle& idle) EXCLUSIVE_LOCKS_REQUIRED(mutex_) {
        if (now - idle.since < options_.idle_timeout) return false;
        try {
            expired.push_back(std::move(idle.session));
        } catch (...) {
            // No room to close it later: it closes here, under the lock, as the entry goes.
        }
        --open_;
        return true;
    });
    return expired;
}

void Pool::close_idle_connections() {
    std::vector<std::unique_ptr<Session>> expired;
    MutexLock lock(mutex_);
    expired = take_expired();
}

std::size_t Pool::open_connections() const {
    MutexLock lock(mutex_);
    return open_;
}

std::size_t Pool::idle_connections() const {
    MutexLock lock(mutex_);
    return idle_.size();
}

std::optional<TurnWaits> Pool::turn_waits() const {
    if (!writer_) return std::nullopt;
    return writer_->turn_waits();
}

std::unique_ptr<Session> Pool::open_session() const {
    if (options_.open) return options_.open(settings_);
    return settings_.driver == Driver::SQLite ? open_sqlite(settings_, writer_, log_gate_) : open_postgresql(settings_);
}

void Pool::sweep() {
    MutexLock lock(mutex_);
    while (!closing_) {
        if (closing_changed_.wait_for(lock.native(), options_.sweep_interval,
                                     [this]() EXCLUSIVE_LOCKS_REQUIRED(mutex_) { return closing_; }))
            break;
        std::vector<std::unique_ptr<Session>> expired = take_expired();
        lock.unlock();
        expired.clear();
        lock.lock();
    }
}

std::shared_ptr<Pool> make_pool(Settings settings, const Schema& schema, PoolOptions options) {
    return std::make_shared<Pool>(std::move(settings), schema, std::move(options));
}

}  // namespace zelvantas::data
