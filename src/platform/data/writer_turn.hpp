#pragma once
// The writers of one SQLite database within this process take turns here. SQLite lets one
// connection write at a time and makes the others poll for the lock, sleeping a millisecond and
// more between tries, while a write takes some microseconds: under many writers most of a call's
// time went to those sleeps. Waiting here instead hands the turn over the moment it is free.
// Other processes writing the same file are still waited for by SQLite's own busy handler.
#include <chrono>
#include <condition_variable>

#include "platform/system/mutex.hpp"

namespace zelvantas::data {

class WriterTurn {
public:
    // Waits at most `wait` for the turn; false when it did not come.
    bool take(std::chrono::milliseconds wait) {
        MutexLock lock(mutex_);
        if (!freed_.wait_for(lock.native(), wait, [this]() EXCLUSIVE_LOCKS_REQUIRED(mutex_) { return !taken_; }))
            return false;
        taken_ = true;
        return true;
    }
    // May be called on another thread than the one that took the turn.
    void give_back() noexcept {
        {
            MutexLock lock(mutex_);
            taken_ = false;
        }
        freed_.notify_one();
    }

private:
    Mutex mutex_;
    std::condition_variable freed_;
    bool taken_ GUARDED_BY(mutex_) = false;
};

}  // namespace zelvantas::data
