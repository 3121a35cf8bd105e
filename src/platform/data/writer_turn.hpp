#pragma once
// The writers of one SQLite database within this process take turns here. SQLite lets one
// connection write at a time and makes the others poll for the lock, sleeping a millisecond and
// more between tries, while a write takes some microseconds: under many writers most of a call's
// time went to those sleeps. Waiting here instead hands the turn over the moment it is free: a
// writer first watches the turn for a few microseconds (about as long as a write takes), and only
// then sleeps until it is woken.
// Other processes writing the same file are still waited for by SQLite's own busy handler.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace zelvantas::data {

class WriterTurn {
public:
    // Waits at most `wait` for the turn; false when it did not come.
    bool take(std::chrono::milliseconds wait) {
        for (int i = 0; i < kWatches; ++i) {
            if (!taken_.load(std::memory_order_relaxed) && !taken_.exchange(true)) return true;
            pause();
        }
        const auto deadline = std::chrono::steady_clock::now() + wait;
        std::unique_lock lock(mutex_);
        ++sleepers_;  // before the look below: give_back() then wakes this writer or is seen
        bool got = !taken_.exchange(true);
        while (!got && freed_.wait_until(lock, deadline) == std::cv_status::no_timeout) got = !taken_.exchange(true);
        if (!got) got = !taken_.exchange(true);  // a last look when the time is up
        --sleepers_;
        return got;
    }
    // May be called on another thread than the one that took the turn.
    void give_back() noexcept {
        taken_.store(false);
        if (sleepers_.load() == 0) return;
        std::lock_guard lock(mutex_);
        freed_.notify_one();
    }

private:
    static constexpr int kWatches = 2000;
    static void pause() {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }

    std::atomic<bool> taken_{false};
    std::atomic<int> sleepers_{0};
    std::mutex mutex_;
    std::condition_variable freed_;
};

}  // namespace zelvantas::data
