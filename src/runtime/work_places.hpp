#pragma once
// A bounded number of places for costly work that calls share (hashing a password), with a
// bounded line of callers waiting for a place. Work over the bound costs the server neither a
// worker thread for long nor the cores the other calls need: a caller that finds the line full,
// or whose wait is over, gets no place and is refused. A caller waiting in line gives its worker
// thread's place to the other calls meanwhile (remoting::BlockingRegion). A place given back
// goes straight to a caller in line.
//
// A line shared by key (the caller's address) keeps callers from one or many keys from taking it:
// it counts how often each key asked for a place in the last seconds (every ask, served or
// refused, over a window of kRecentPeriod: RecentUse), so that a user's first sign-in from a quiet
// address counts less than any address that keeps asking. A place given back goes to the key in
// line that asked least of late (of keys that asked as often, the one whose turn came longest ago), to its
// oldest caller; and a full line makes room for a key that asked less of late than one in line by
// refusing the newest caller of the key in line that asked most. A caller waiting in line keeps
// asking all along: each kWaitAsAsk of its wait counts as one more ask of its key, so an address
// whose caller is always in line (a flood that asks again the moment it is answered, and waits
// most of the time) counts as the flood it is, not as a quiet address that asked once. A user from
// a quiet address therefore gets into a line that a flood from any number of addresses keeps
// full, and is served next. Otherwise the line is first come, first served.
//
// Thread-safe; a Place must not outlive its WorkPlaces.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <string>

#include "platform/system/mutex.hpp"
#include "runtime/recent_use.hpp"

namespace zelvantas::runtime {

class WorkPlaces {
public:
    enum class Line { first_come, shared_by_key };
    // What a line shared by key reads to count the asks of late; tests give a clock of their own.
    using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;
    // The window over which a key's asks are counted.
    static constexpr std::chrono::seconds kRecentPeriod{5};
    // How long a caller waits in line for each further ask its wait counts as.
    static constexpr std::chrono::milliseconds kWaitAsAsk{100};

    WorkPlaces(int places, int max_waiting, std::chrono::milliseconds max_wait, Line line = Line::first_come,
               SteadyClock clock = std::chrono::steady_clock::now)
        : free_(places),
          places_(places),
          max_waiting_(max_waiting),
          max_wait_(max_wait),
          line_kind_(line),
          clock_(std::move(clock)) {}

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
    // Shared by key, every call counts as an ask of `key`.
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
        std::chrono::steady_clock::time_point since;  // when it joined the line
        enum class Outcome { waiting, given, refused } outcome = Outcome::waiting;
        std::condition_variable woken;
    };

    void give_back();
    // Makes room in the full line for a caller of `key`: refuses the newest caller of the key in
    // line that asked most of late, when that is more often than `key`. False: no room.
    bool make_room_for(const std::string& key) EXCLUSIVE_LOCKS_REQUIRED(mutex_);
    // The key in line whose caller is served next.
    std::list<std::string>::iterator next_turn() EXCLUSIVE_LOCKS_REQUIRED(mutex_);
    // The callers of `key` in line.
    int in_line(const std::string& key) const EXCLUSIVE_LOCKS_REQUIRED(mutex_);
    // How often `key` asked of late, its callers' waits in line so far included.
    double asks(const std::string& key, std::chrono::steady_clock::time_point now) const EXCLUSIVE_LOCKS_REQUIRED(mutex_);
    // Takes `waiter` out of the line, its wait counted as asks of its key, and, when its key has no
    // other caller in it, out of the turns.
    void leave_line(Waiter* waiter) EXCLUSIVE_LOCKS_REQUIRED(mutex_);

    mutable Mutex mutex_;
    int free_ GUARDED_BY(mutex_);
    std::list<Waiter*> line_ GUARDED_BY(mutex_);       // oldest first
    std::list<std::string> turns_ GUARDED_BY(mutex_);  // the keys in line, longest since their turn first
    RecentUse asks_ GUARDED_BY(mutex_){kRecentPeriod};
    const int places_;
    const int max_waiting_;
    const std::chrono::milliseconds max_wait_;
    const Line line_kind_;
    const SteadyClock clock_;
};

}  // namespace zelvantas::runtime
