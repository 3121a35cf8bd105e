#pragma once
// Locks by name inside one server: a call holds the lock of a key (a station's transaction, say)
// while other calls for the same key wait; calls for other keys go on. An entry lives only while
// some call holds or waits for it. Safe to use from any number of threads.
//
// A wait for a key holds its worker thread, as a wait for a database connection does: a turn in
// front of an outside service, whose holder may wait as long as the service's time limit, is
// taken through connectors::ServiceTurn, which counts the wait against the service's bound and
// lets the worker's place go. A stop ends every such wait (see stop()).
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <string>

#include "platform/system/mutex.hpp"

namespace zelvantas::runtime {

class KeyedLocks {
public:
    class Guard {
    public:
        Guard(KeyedLocks& locks, std::string key);
        // Waits at most `longest_wait`; when the key is still held then, the guard holds nothing.
        Guard(KeyedLocks& locks, std::string key, std::chrono::milliseconds longest_wait);
        ~Guard();
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        // Whether the guard holds its key.
        explicit operator bool() const { return held_; }

    private:
        KeyedLocks& locks_;
        std::string key_;
        bool held_ = false;
    };

    // Waits until no other call holds `key`, then holds it until the guard ends. After stop() the
    // wait fails with Error(kDataAccessError, "The server is stopping").
    Guard lock(std::string key) { return Guard(*this, std::move(key)); }
    // Ends the waits for a key, now and later: a server's stop is then bounded by the calls that
    // hold a key, not by the line behind them (each of which could wait a service's time limit).
    void stop();
    // Waits at most `limit` until at least `count` calls hold or wait for `key`; whether they do.
    // What a test watches to know that its parallel calls have all arrived.
    bool wait_for_calls(const std::string& key, int count, std::chrono::milliseconds limit);

    // Calls waiting now for a key that another call holds, over all keys (what a test watches to
    // know that a call has lined up behind another).
    std::size_t queued() const;

private:
    mutable Mutex mutex_;
    std::condition_variable released_;
    std::map<std::string, int> entries_ GUARDED_BY(mutex_);  // key -> calls holding or waiting
    std::map<std::string, bool> held_ GUARDED_BY(mutex_);
    bool stopped_ GUARDED_BY(mutex_) = false;
};

}  // namespace zelvantas::runtime
