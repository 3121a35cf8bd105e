#pragma once
// A mutex whose taking waits a bounded time, and its scoped lock, both known to clang's
// thread-safety analysis (thread_annotations.hpp) as Mutex and MutexLock are.
#include <chrono>
#include <mutex>

#include "platform/system/thread_annotations.hpp"

namespace zelvantas {

// Taken only through a TimedMutexLock.
class LOCKABLE TimedMutex {
private:
    friend class TimedMutexLock;
    std::timed_mutex mutex_;
};

// Holds `mutex` from its construction to its end. The construction waits at most `wait` for it,
// and throws what `timed_out()` gives when it did not come.
class SCOPED_LOCKABLE TimedMutexLock {
public:
    template <typename TimedOut>
    TimedMutexLock(TimedMutex& mutex, std::chrono::milliseconds wait, TimedOut timed_out)
        EXCLUSIVE_LOCK_FUNCTION(mutex)
        : lock_(mutex.mutex_, wait) {
        if (!lock_.owns_lock()) throw timed_out();
    }
    ~TimedMutexLock() UNLOCK_FUNCTION() {}
    TimedMutexLock(const TimedMutexLock&) = delete;
    TimedMutexLock& operator=(const TimedMutexLock&) = delete;

private:
    std::unique_lock<std::timed_mutex> lock_;
};

}  // namespace zelvantas
