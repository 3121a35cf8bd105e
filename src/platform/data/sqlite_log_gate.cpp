/*
 * A flag under a mutex holds callers of the wait, and clearing it wakes them all together.
 */
#include "platform/data/sqlite_log_gate.hpp"

#include <algorithm>

namespace zelvantas::data {

void SqliteLogGate::close() {
    MutexLock lock(mutex_);
    closed_ = true;
}

void SqliteLogGate::open() {
    {
        MutexLock lock(mutex_);
        if (!closed_) return;
        closed_ = false;
    }
    opened_.notify_all();
}

bool SqliteLogGate::closed() const {
    MutexLock lock(mutex_);
    return closed_;
}

void SqliteLogGate::wait(std::chrono::milliseconds longest, const std::function<bool()>& stop) const {
    const auto until = std::chrono::steady_clock::now() + longest;
    MutexLock lock(mutex_);
    // `stop` runs with the mutex held, so it must not call this gate's methods.
    while (closed_ && !stop()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= until) return;
        // With 30 ms left, this sleeps at most 30, not 100.
        opened_.wait_until(lock.native(), std::min(until, now + kStopLook));
    }
}

}  // namespace zelvantas::data
