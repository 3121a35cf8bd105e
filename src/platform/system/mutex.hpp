#pragma once
// A mutex and its scoped lock that clang's thread-safety analysis knows (thread_annotations.hpp):
// members declared GUARDED_BY a Mutex are checked to be used only while a MutexLock on it lives.
// std::mutex of the standard library carries no such annotations. Condition variables stay the
// standard ones: a wait takes the lock's native() form.
#include <mutex>

#include "platform/system/thread_annotations.hpp"

namespace zelvantas {

// Taken only through a MutexLock.
class LOCKABLE Mutex {
private:
    friend class MutexLock;
    std::mutex mutex_;
};

// Holds `mutex` from its construction to its end, or between unlock() and lock() let go of it.
class SCOPED_LOCKABLE MutexLock {
public:
    explicit MutexLock(Mutex& mutex) EXCLUSIVE_LOCK_FUNCTION(mutex) : lock_(mutex.mutex_) {}
    ~MutexLock() UNLOCK_FUNCTION() {}
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

    void unlock() UNLOCK_FUNCTION() { lock_.unlock(); }
    void lock() EXCLUSIVE_LOCK_FUNCTION() { lock_.lock(); }

    // For std::condition_variable: a wait lets the mutex go and holds it again before it returns,
    // so the analysis may take it as held throughout. A wait's predicate runs with the mutex held:
    // a lambda that reads guarded members says so with EXCLUSIVE_LOCKS_REQUIRED.
    std::unique_lock<std::mutex>& native() { return lock_; }

private:
    std::unique_lock<std::mutex> lock_;
};

}  // namespace zelvantas
