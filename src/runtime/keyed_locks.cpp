#include "runtime/keyed_locks.hpp"

#include "platform/data/errors.hpp"
#include "platform/system/error.hpp"

namespace zelvantas::runtime {

KeyedLocks::Guard::Guard(KeyedLocks& locks, std::string key) : locks_(locks), key_(std::move(key)) {
    std::unique_lock lock(locks_.mutex_);
    ++locks_.entries_[key_];
    locks_.released_.notify_all();  // for wait_for_calls
    locks_.released_.wait(lock, [&] { return locks_.stopped_ || !locks_.held_[key_]; });
    if (locks_.stopped_) {
        if (--locks_.entries_[key_] == 0) {
            locks_.entries_.erase(key_);
            locks_.held_.erase(key_);
        }
        throw Error(std::string(data::kDataAccessError), "The server is stopping");
    }
    locks_.held_[key_] = true;
}

KeyedLocks::Guard::~Guard() {
    {
        std::lock_guard lock(locks_.mutex_);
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
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    released_.notify_all();
}

bool KeyedLocks::wait_for_calls(const std::string& key, int count, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return released_.wait_for(lock, limit, [&] {
        const auto found = entries_.find(key);
        return found != entries_.end() && found->second >= count;
    });
}

std::size_t KeyedLocks::queued() const {
    std::lock_guard lock(mutex_);
    std::size_t waiting = 0;
    for (const auto& [key, calls] : entries_) {
        const auto held = held_.find(key);
        waiting += static_cast<std::size_t>(calls) - (held != held_.end() && held->second ? 1 : 0);
    }
    return waiting;
}

}  // namespace zelvantas::runtime
