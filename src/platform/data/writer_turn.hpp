#pragma once
// The writers of one SQLite database within this process take turns here. SQLite lets one
// connection write at a time and makes the others poll for the lock, sleeping a millisecond and
// more between tries, while a write takes some microseconds: under many writers most of a call's
// time went to those sleeps. Waiting here instead hands the turn over the moment it is free.
// Other processes writing the same file are still waited for by SQLite's own busy handler.
//
// The turn itself is one atomic flag: giving it back frees it at once, without a lock, so that a
// writer already running takes it straight away. Only the writers that found it taken sleep, on
// the condition variable; the one woken takes the turn if no running writer took it first, and
// sleeps again otherwise, within its own bound. (With the flag under the waiters' mutex, a writer
// giving the turn back often found that mutex held by a waiter the scheduler had just preempted,
// and every other writer waited for that waiter to run again.)
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace zelvantas::data {

class WriterTurn {
public:
    // Waits at most `wait` for the turn; false when it did not come.
    bool take(std::chrono::milliseconds wait) {
        if (try_take()) return true;
        const auto deadline = std::chrono::steady_clock::now() + wait;
        std::unique_lock lock(mutex_);
        // Counted before the flag is looked at again: a give_back that reads no waiter freed the
        // turn before that look, which then finds it free.
        waiting_.fetch_add(1);
        bool taken = try_take();
        while (!taken && freed_.wait_until(lock, deadline) == std::cv_status::no_timeout) taken = try_take();
        if (!taken) taken = try_take();  // freed just as the wait ended
        waiting_.fetch_sub(1);
        return taken;
    }
    // May be called on another thread than the one that took the turn.
    void give_back() noexcept {
        taken_.store(false);
        if (waiting_.load() == 0) return;
        // A waiter between its look at the flag and its wait holds the mutex: taking it once
        // makes sure that waiter is asleep and hears the notification.
        { std::lock_guard lock(mutex_); }
        freed_.notify_one();
    }

private:
    bool try_take() { return !taken_.load(std::memory_order_relaxed) && !taken_.exchange(true); }

    std::atomic<bool> taken_{false};
    std::atomic<int> waiting_{0};  // writers inside take() that found the turn taken
    std::mutex mutex_;
    std::condition_variable freed_;
};

}  // namespace zelvantas::data
