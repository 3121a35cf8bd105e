#include "platform/data/pool.hpp"

#include "platform/data/errors.hpp"
#include "platform/data/session.hpp"
#include "platform/system/error.hpp"

namespace zelvantas::data {

Pool::Pool(Settings settings, const Schema& schema)
    : settings_(std::move(settings)), schema_(schema) {}

Pool::~Pool() = default;

Connection Pool::acquire() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (!idle_.empty()) {
            std::unique_ptr<Session> session = std::move(idle_.back());
            idle_.pop_back();
            return Connection(shared_from_this(), std::move(session));
        }
        if (open_ < kMaxConnections) {
            ++open_;  // the place is taken while the connection opens outside the lock
            lock.unlock();
            try {
                return Connection(shared_from_this(), settings_.driver == Driver::SQLite
                                                          ? open_sqlite(settings_)
                                                          : open_postgresql(settings_));
            } catch (...) {
                lock.lock();
                --open_;
                ++returns_;
                returned_.notify_all();
                throw;
            }
        }
        const std::size_t seen = returns_;
        if (!returned_.wait_for(lock, kWait, [&] { return returns_ != seen; }))
            throw Error(std::string(kDataAccessError),
                        "Maximum pool size reached. Cannot create a new connection");
    }
}

void Pool::give_back(std::unique_ptr<Session> session) noexcept {
    bool keep = session->usable();
    if (keep && session->in_transaction()) {
        try {
            session->rollback();
        } catch (const Error&) {
            keep = false;
        }
    }
    keep = keep && !session->in_transaction();
    std::unique_ptr<Session> closing;
    {
        std::lock_guard lock(mutex_);
        if (keep) {
            idle_.push_back(std::move(session));
        } else {
            --open_;
            closing = std::move(session);
        }
        ++returns_;
    }
    returned_.notify_all();
}

std::shared_ptr<Pool> make_pool(Settings settings, const Schema& schema) {
    return std::make_shared<Pool>(std::move(settings), schema);
}

Connection& CallConnection::get() {
    if (!connection_) connection_.emplace(pool_->acquire());
    return *connection_;
}

}  // namespace zelvantas::data
