#pragma once
// A bounded number of places for costly work that calls share (hashing a password), with a
// bounded line of callers waiting for a place. Work over the bound costs the server neither a
// worker thread for long nor the cores the other calls need: a caller that finds the line full,
// or whose wait is over, gets no place and is refused.
//
// Thread-safe; a Place must not outlive its WorkPlaces.
#include <chrono>
#include <condition_variable>
#include <mutex>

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
    Place take() {
        std::unique_lock lock(mutex_);
        if (free_ == 0) {
            if (waiting_ >= max_waiting_) return Place(nullptr);
            ++waiting_;
            const bool freed = given_back_.wait_for(lock, max_wait_, [this] { return free_ > 0; });
            --waiting_;
            if (!freed) return Place(nullptr);
        }
        --free_;
        return Place(this);
    }

    // take(), or Error(`refusal`) when it gives no place.
    Place take_or_refuse(const char* refusal);

    // Callers waiting in line now.
    int waiting() const {
        std::lock_guard lock(mutex_);
        return waiting_;
    }

    // Places held now.
    int taken() const {
        std::lock_guard lock(mutex_);
        return places_ - free_;
    }

private:
    void give_back() {
        {
            std::lock_guard lock(mutex_);
            ++free_;
        }
        given_back_.notify_one();
    }

    mutable std::mutex mutex_;
    std::condition_variable given_back_;
    const int places_;
    int free_;
    int waiting_ = 0;
    const int max_waiting_;
    const std::chrono::milliseconds max_wait_;
};

}  // namespace zelvantas::runtime
