#pragma once
// A bounded number of places for costly work that calls share (hashing a password), with a
// bounded line of callers waiting for a place. Work over the bound costs the server neither a
// worker thread for long nor the cores the other calls need: a caller that finds the line full,
// or whose wait is over, gets no place and is refused. A caller waiting in line gives its worker
// thread's place to the other calls meanwhile (remoting::BlockingRegion). A bound per key (the
// caller's address) keeps one caller from taking the places and the line: another caller still
// finds room.
//
// Thread-safe; a Place must not outlive its WorkPlaces.
#include <chrono>
#include <condition_variable>
#include <map>
#include <string>

#include "platform/system/mutex.hpp"

namespace zelvantas::runtime {

class WorkPlaces {
public:
    // `max_per_key`: the most places held and callers in line at once for one key (0: no bound).
    WorkPlaces(int places, int max_waiting, std::chrono::milliseconds max_wait, int max_per_key = 0)
        : places_(places), free_(places), max_waiting_(max_waiting), max_wait_(max_wait), max_per_key_(max_per_key) {}

    class Place {
    public:
        Place(Place&& other) noexcept : owner_(other.owner_), key_(std::move(other.key_)) { other.owner_ = nullptr; }
        Place(const Place&) = delete;
        Place& operator=(const Place&) = delete;
        Place& operator=(Place&&) = delete;
        ~Place() {
            if (owner_) owner_->give_back(key_);
        }
        explicit operator bool() const { return owner_ != nullptr; }

    private:
        friend class WorkPlaces;
        Place(WorkPlaces* owner, std::string key) : owner_(owner), key_(std::move(key)) {}
        WorkPlaces* owner_;
        std::string key_;
    };

    // A free place at once, or one given back while this caller waits in line; none when the line
    // is full, `key` has its most, or the wait is over.
    Place take(const std::string& key = {});

    // take(), or Error(`refusal`) when it gives no place.
    Place take_or_refuse(const char* refusal, const std::string& key = {});

    // The most callers that may wait in line.
    int max_waiting() const { return max_waiting_; }

    // Callers waiting in line now.
    int waiting() const {
        MutexLock lock(mutex_);
        return waiting_;
    }

    // Places held now.
    int taken() const {
        MutexLock lock(mutex_);
        return places_ - free_;
    }

private:
    void give_back(const std::string& key) {
        {
            MutexLock lock(mutex_);
            ++free_;
            leave(key);
        }
        given_back_.notify_one();
    }
    // One call of `key` less (mutex_ held).
    void leave(const std::string& key) EXCLUSIVE_LOCKS_REQUIRED(mutex_);

    mutable Mutex mutex_;
    std::condition_variable given_back_;
    const int places_;
    int free_ GUARDED_BY(mutex_);
    int waiting_ GUARDED_BY(mutex_) = 0;
    const int max_waiting_;
    const std::chrono::milliseconds max_wait_;
    const int max_per_key_;
    std::map<std::string, int> by_key_ GUARDED_BY(mutex_);  // places held and callers in line, per key (when bounded)
};

}  // namespace zelvantas::runtime
