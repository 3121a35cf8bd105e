#pragma once
// One thread's wake-up, which another thread gives: the sleeper waits on a lock of its own, so
// that waking it contends with nothing else. Given under that lock: once the sleeper has seen it,
// the giver touches nothing of it again, so a sleeper that ends may take its Wake with it. Each
// give() is taken by one take(): two given before the sleeper looks are two wake-ups.
#include <chrono>
#include <condition_variable>

#include "platform/system/mutex.hpp"

namespace zelvantas {

class Wake {
public:
    void give() {
        MutexLock lock(mutex_);
        ++given_;
        woken_.notify_one();
    }

    void take() {
        MutexLock lock(mutex_);
        woken_.wait(lock.native(), [this]() EXCLUSIVE_LOCKS_REQUIRED(mutex_) { return given_ > 0; });
        --given_;
    }

    // False when it was not given within `wait`.
    template <typename Rep, typename Period>
    bool take_within(std::chrono::duration<Rep, Period> wait) {
        MutexLock lock(mutex_);
        if (!woken_.wait_for(lock.native(), wait, [this]() EXCLUSIVE_LOCKS_REQUIRED(mutex_) { return given_ > 0; }))
            return false;
        --given_;
        return true;
    }

private:
    Mutex mutex_;
    std::condition_variable woken_;
    unsigned given_ GUARDED_BY(mutex_) = 0;
};

}  // namespace zelvantas
