/*
 * Makes calls for the same key take turns, with one mutex and one condition variable for all keys.
 * A Guard counts itself in entries_, waits until held_ is clear for its key, then sets it; its
 * destructor clears it and wakes every waiter, since waiters for different keys share the
 * variable. stop() sets a flag that waiters test on waking, while holders keep their key until
 * their guards end.
 */
#include "runtime/keyed_locks.hpp"

#include "platform/data/errors.hpp"
#include "platform/system/error.hpp"
#include "platform/system/writer_mark.hpp"

namespace zelvantas::runtime {

KeyedLocks::Guard::Guard(KeyedLocks& locks, std::string key) : Guard(locks, std::move(key), std::chrono::milliseconds::max()) {}

KeyedLocks::Guard::Guard(KeyedLocks& locks, std::string key, std::chrono::milliseconds longest_wait)
    : locks_(locks), key_(std::move(key)) {
    // The holder of the key may be waiting for the writer, or for the group commit that waits for
    // this call: refused whether or not the key is free now.
    writer_mark::refuse_wait("another call's lock");
    MutexLock lock(locks_.mutex_);
    // Counted before the wait, so that a holder that leaves meanwhile sees a count above zero and
    // keeps the key's entries.
    ++locks_.entries_[key_];
    locks_.released_.notify_all();  // for wait_for_calls
    const auto free = [&]() EXCLUSIVE_LOCKS_REQUIRED(locks_.mutex_) { return locks_.stopped_ || !locks_.held_[key_]; };
    // The largest duration means no deadline; added to the current time it would overflow.
    if (longest_wait == std::chrono::milliseconds::max())
        locks_.released_.wait(lock.native(), free);
    else
        locks_.released_.wait_for(lock.native(), longest_wait, free);
    if (locks_.stopped_ || locks_.held_[key_]) {
        const bool stopped = locks_.stopped_;
        // The count is withdrawn here because the destructor won't do it: it does not run after
        // the throw, and it returns early when held_ is false.
        if (--locks_.entries_[key_] == 0) {
            locks_.entries_.erase(key_);
            locks_.held_.erase(key_);
        }
        if (stopped) throw Error(std::string(data::kDataAccessError), "The server is stopping");
        return;
    }
    locks_.held_[key_] = true;
    held_ = true;
}

KeyedLocks::Guard::~Guard() {
    if (!held_) return;
    {
        MutexLock lock(locks_.mutex_);
        if (--locks_.entries_[key_] == 0) {
            locks_.entries_.erase(key_);
            locks_.held_.erase(key_);
        } else {
            locks_.held_[key_] = false;
        }
    }
    locks_.released_.notify_all();
}

void KeyedLocks::stop() {
    {
        MutexLock lock(mutex_);
        stopped_ = true;
    }
    released_.notify_all();
}

bool KeyedLocks::wait_for_calls(const std::string& key, int count, std::chrono::milliseconds limit) {
    MutexLock lock(mutex_);
    return released_.wait_for(lock.native(), limit, [&]() EXCLUSIVE_LOCKS_REQUIRED(mutex_) {
        const auto found = entries_.find(key);
        return found != entries_.end() && found->second >= count;
    });
}

std::size_t KeyedLocks::queued() const {
    MutexLock lock(mutex_);
    std::size_t waiting = 0;
    for (const auto& [key, calls] : entries_) {
        const auto held = held_.find(key);
        // The holder is counted in entries_ too: three calls of which one holds the key make two
        // waiting.
        waiting += static_cast<std::size_t>(calls) - (held != held_.end() && held->second ? 1 : 0);
    }
    return waiting;
}

}  // namespace zelvantas::runtime
