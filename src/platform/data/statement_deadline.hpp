#pragma once
// A time limit that ends a statement even in the middle of one long step: a thread of its own
// waits for the deadline and, when it comes before the statement ended, calls `fire` (which
// interrupts the statement on its connection). Counting the statement's steps alone would let
// a statement whose every step is heavy run far past its limit.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <thread>

#include "platform/system/mutex.hpp"

namespace zelvantas::data {

class StatementDeadline {
public:
    // `limit` 0: no deadline, and no thread.
    StatementDeadline(std::chrono::milliseconds limit, std::function<void()> fire);
    // Returns once `fire` can no longer run.
    ~StatementDeadline();
    StatementDeadline(const StatementDeadline&) = delete;
    StatementDeadline& operator=(const StatementDeadline&) = delete;

private:
    Mutex mutex_;
    std::condition_variable ended_changed_;
    bool ended_ GUARDED_BY(mutex_) = false;
    std::thread waiter_;
};

}  // namespace zelvantas::data
