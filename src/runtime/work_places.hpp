#pragma once
// A bounded number of places for costly work that calls share (hashing a password), with a
// bounded line of callers waiting for a place. Work over the bound costs the server neither a
// worker thread for long nor the cores the other calls need: a caller that finds the line full,
// or whose wait is over, gets no place and is refused. A caller waiting in line gives its worker
// thread's place to the other calls meanwhile (remoting::BlockingRegion).
//
// Thread-safe; a Place must not outlive its WorkPlaces.
#include <chrono>
#include <condition_variable>

#include "platform/system/mutex.hpp"

namespace zelvantas::runtime {

class WorkPlaces {
public:
    WorkPlaces(int places, int max_waiting, std::chrono::milliseconds max_wait)
        : places_(places), free_(places), max_waiting_(max_waiting), max_wait_(max_wait) {}

    class Place {
    public:
        Place(Place&& other) noexcept : owner_(other.owner_) { other.owner_ = nullptr; }
        Place(const Place&) = delete;
        Place& operator=(const Place&) = delete;
        Place& operator=(Place&&) = delete;
        ~Place() {
            if (owner_) owner_->give_back();
        }
        explicit operator bool() const { return owner_ != nullptr; }

    private:
        friend class WorkPlaces;
        explicit Place(WorkPlaces* owner) : owner_(owner) {}
        WorkPlaces* owner_;
    };

    // A free place at once, or one given back while this caller waits in line; none when the line
    // is full or the wait is over.
    Place take();

    // take(), or Error(`refusal`) when it gives no place.
    Place take_or_refuse(const char* refusal);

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
    void give_back() {
        {
            MutexLock lock(mutex_);
            ++free_;
        }
        given_back_.notify_one();
    }

    mutable Mutex mutex_;
    std::condition_variable given_back_;
    const int places_;
    int free_ GUARDED_BY(mutex_);
    int waiting_ GUARDED_BY(mutex_) = 0;
    const int max_waiting_;
    const std::chrono::milliseconds max_wait_;
};

}  // namespace zelvantas::runtime
