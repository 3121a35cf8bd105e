#pragma once
// One thread's wake-up, which another thread gives: the sleeper waits on a lock of its own, so
// that waking it contends with nothing else. Given under that lock: once the sleeper has seen it,
// the giver touches nothing of it again, so a sleeper that ends may take its Wake with it. Each
// give() is taken by one take(): two given before the sleeper looks are two wake-ups.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>

#include "platform/system/mutex.hpp"

namespace zelvantas {

class Wake {
public:
    void give() {
        MutexLock lock(mutex_);
        given_.fetch_add(1, std::memory_order_relaxed);
        woken_.notify_one();
    }

    void take() {
        MutexLock lock(mutex_);
        woken_.wait(lock.native(), [this] { return given_.load(std::memory_order_relaxed) > 0; });
        given_.fetch_sub(1, std::memory_order_relaxed);
    }

    // False when it was not given within `wait`. For the first `spin` of the wait the thread
    // stays on its core looking for the wake-up, and sleeps only after that: a wake-up expected
    // within a few tens of microseconds is taken at once, where a sleeping thread takes about as
    // long again to run after it is given.
    template <typename Rep, typename Period>
    bool take_within(std::chrono::duration<Rep, Period> wait,
                     std::chrono::steady_clock::duration spin = std::chrono::steady_clock::duration::zero()) {
        using Clock = std::chrono::steady_clock;
        const auto now = Clock::now();
        const auto until = now + std::chrono::duration_cast<Clock::duration>(wait);
        if (spin > spin.zero()) look_for_a_wake_up(std::min(now + spin, until));
        MutexLock lock(mutex_);
        if (!woken_.wait_until(lock.native(), until, [this] { return given_.load(std::memory_order_relaxed) > 0; }))
            return false;
        given_.fetch_sub(1, std::memory_order_relaxed);
        return true;
    }

private:
    // Returns once a wake-up was given or `until` came, without sleeping.
    void look_for_a_wake_up(std::chrono::steady_clock::time_point until) const {
        for (unsigned looks = 1; given_.load(std::memory_order_relaxed) == 0; ++looks) {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();  // the core's other thread runs meanwhile
#endif
            if (looks % 64 == 0 && std::chrono::steady_clock::now() >= until) return;
        }
    }

    Mutex mutex_;
    std::condition_variable woken_;
    // Written under mutex_; read without it only by the sleeper looking for a wake-up.
    std::atomic<unsigned> given_ = 0;
};

}  // namespace zelvantas
