/*
 * Runs a callback from a waiting thread unless the destructor sets the shared flag first.
 */
#include "platform/data/statement_deadline.hpp"

namespace zelvantas::data {

StatementDeadline::StatementDeadline(std::chrono::milliseconds limit, std::function<void()> fire) {
    if (limit.count() <= 0) return;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    waiter_ = std::thread([this, deadline, fire = std::move(fire)] {
        // The mutex stays held while `fire` runs, so a destructor that comes meanwhile waits at
        // its own lock until the callback has returned.
        MutexLock lock(mutex_);
        if (!ended_changed_.wait_until(lock.native(), deadline,
                                       [this]() EXCLUSIVE_LOCKS_REQUIRED(mutex_) { return ended_; }))
            fire();
    });
}

StatementDeadline::~StatementDeadline() {
    if (!waiter_.joinable()) return;
    {
        MutexLock lock(mutex_);
        ended_ = true;
    }
    ended_changed_.notify_one();
    waiter_.join();
}

}  // namespace zelvantas::data
