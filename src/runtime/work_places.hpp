#pragma once
// A bounded number of places for costly work that calls share (hashing a password), with a
// bounded line of callers waiting for a place. Work over the bound costs the server neither a
// worker thread for long nor the cores the other calls need: a caller that finds the line full,
// or whose wait is over, gets no place and is refused. A caller waiting in line gives its worker
// thread's place to the other calls meanwhile (remoting::BlockingRegion). A place given back
// goes straight to a caller in line.
//
// A line shared by key (the caller's address) keeps one or a few callers from taking it: places
// go round the keys in line, one caller of each in turn, so a key that joins is served after at
// most one caller of every other key; and a full line makes room for a key with fewer callers in
// it by refusing the newest caller of the key with the most. Otherwise the line is first come,
// first served.
//
// Thread-safe; a Place must not outlive its WorkPlaces.
#include <chrono>
#include <condition_variable>
#include <list>
#include <string>

#include "platform/system/mutex.hpp"

namespace zelvantas::runtime {

class WorkPlaces {
public:
    enum class Line { first_come, shared_by_key };

    WorkPlaces(int places, int max_waiting, std::chrono::milliseconds max_wait, Line line = Line::first_come)
        : free_(places), places_(places), max_waiting_(max_waiting), max_wait_(max_wait), line_kind_(line) {}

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

    // A free place at once, or one given to this caller while it waits in line; none when the
    // line is full (and, shared by key, has no room to make for `key`) or the wait is over.
    Place take(const std::string& key = {});

    // take(), or Error(`refusal`) when it gives no place.
    Place take_or_refuse(const char* refusal, const std::string& key = {});

    // The most callers that may wait in line.
    int max_waiting() const { return max_waiting_; }

    // Callers waiting in line now.
    int waiting() const {
        MutexLock lock(mutex_);
        return int(line_.size());
    }

    // Places held now.
    int taken() const {
        MutexLock lock(mutex_);
        return places_ - free_;
    }

private:
    // A caller in line; lives on its own stack while it waits.
    struct Waiter {
        std::string key;
        enum class Outcome { waiting, given, refused } outcome = Outcome::waiting;
        std::condition_variable woken;
    };

    void give_back();
    // Makes room in the full line for a caller of `key`: refuses the newest caller of the key
    // with the most callers in line, when that is more than `key` would have. False: no room.
    bool make_room_for(const std::string& key) EXCLUSIVE_LOCKS_REQUIRED(mutex_);
    // The callers of `key` in line.
    int in_line(const std::string& key) const EXCLUSIVE_LOCKS_REQUIRED(mutex_);
    // Takes `waiter` out of the line and, when its key has no other caller in it, out of the turns.
    void leave_line(Waiter* waiter) EXCLUSIVE_LOCKS_REQUIRED(mutex_);

    mutable Mutex mutex_;
    int free_ GUARDED_BY(mutex_);
    std::list<Waiter*> line_ GUARDED_BY(mutex_);       // oldest first
    std::list<std::string> turns_ GUARDED_BY(mutex_);  // the keys in line, next to be served first
    const int places_;
    const int max_waiting_;
    const std::chrono::milliseconds max_wait_;
    const Line line_kind_;
};

}  // namespace zelvantas::runtime
