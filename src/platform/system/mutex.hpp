#pragma once
// A mutex and its scoped lock that clang's thread-safety analysis knows (thread_annotations.hpp):
// members declared GUARDED_BY a Mutex are checked to be used only while a MutexLock on it lives.
// std::mutex of the standard library carries no such annotations. Condition variables stay the
// standard ones: a wait takes the lock's native() form.
#include <mutex>
#include <shared_mutex>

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

// A mutex that many readers may hold at once; a writer holds it alone. Members GUARDED_BY it are
// read under either lock and written only under a WriterLock.
class LOCKABLE SharedMutex {
private:
    friend class ReaderLock;
    friend class WriterLock;
    std::shared_mutex mutex_;
};

// Holds `mutex` for reading from its construction to its end.
class SCOPED_LOCKABLE ReaderLock {
public:
    explicit ReaderLock(SharedMutex& mutex) SHARED_LOCK_FUNCTION(mutex) : lock_(mutex.mutex_) {}
    ~ReaderLock() UNLOCK_FUNCTION() {}
    ReaderLock(const ReaderLock&) = delete;
    ReaderLock& operator=(const ReaderLock&) = delete;

private:
    std::shared_lock<std::shared_mutex> lock_;
};

// Holds `mutex` alone from its construction to its end.
class SCOPED_LOCKABLE WriterLock {
public:
    explicit WriterLock(SharedMutex& mutex) EXCLUSIVE_LOCK_FUNCTION(mutex) : lock_(mutex.mutex_) {}
    ~WriterLock() UNLOCK_FUNCTION() {}
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;

private:
    std::unique_lock<std::shared_mutex> lock_;
};

}  // namespace zelvantas
