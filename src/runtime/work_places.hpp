#pragma once
// A bounded number of places for costly work that calls share (hashing a password), with a
// bounded line of callers waiting for a place. Work over the bound costs the server neither a
// worker thread for long nor the cores the other calls need: a caller that finds the line full,
// or whose wait is over, gets no place and is refused. A caller waiting in line gives its worker
// thread's place to the other calls meanwhile (remoting::BlockingRegion). A place given back
// goes straight to a caller in line.
//
// A line shared by key (the caller's address) keeps callers from one or many keys from taking it.
// A caller whose key had no caller in line or at a place for kQuietAfter before it asked, and
// less than kRecentPeriod, is quiet (KeyPresence): a user who signs in now and then, not an
// address whose callers ask again the moment they are answered or refused, however seldom its one
// caller gets to ask, nor an address not seen of late. Quiet callers stand before all others. Then the line counts how often each key asked for a place in the last
// seconds (every ask, served or refused, over a window of kRecentPeriod: RecentUse), so that a key
// that asked less stands before one that keeps asking. A place given back goes to the key in line
// that stands first (of keys that stand alike, the one whose turn came longest ago), to its oldest
// caller; and a full line makes room for a caller that stands before one in line by refusing the
// newest caller of the key in line that stands last. A caller waiting in line keeps asking all
// along: each kWaitAsAsk of its wait counts as one more ask of its key, so an address whose caller
// is always in line counts as the flood it is. A user from a quiet address therefore gets into a
// line that a flood from any number of addresses keeps full, and is served next, also when the
// flood's addresses are new and have asked less than the user in the window. Otherwise the line
// is first come, first served.
//
// Thread-safe; a Place must not outlive its WorkPlaces.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <string>

#include "platform/system/mutex.hpp"
#include "runtime/key_presence.hpp"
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
    // How long a key must have had no caller in line or at a place for its next caller to be quiet.
    static constexpr std::chrono::milliseconds kQuietAfter{250};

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
        std::string key_;  // whose caller holds it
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
        std::chrono::steady_clock::time_point since;  // when it asked
        bool quiet = false;
        enum class Outcome { waiting, given, refused } outcome = Outcome::waiting;
        std::condition_variable woken;
    };

    // Where a caller stands for a place: quiet ones first, then those whose key asked less of late.
    struct Standing {
        bool quiet;
        double asks;
        bool before(const Standing& other) const { return quiet != other.quiet ? quiet : asks < other.asks; }
    };

    void give_back(const std::string& key);
    // A caller of `key` is done with the line, served or not.
    void done(const std::string& key) EXCLUSIVE_LOCKS_REQUIRED(mutex_);
    // Makes room in the full line for `newcomer`: refuses the newest caller of the key in line that
    // stands last, when `newcomer` stands before it. False: no room.
    bool make_room_for(const Waiter& newcomer) EXCLUSIVE_LOCKS_REQUIRED(mutex_);
    // The key in line whose caller is served next.
    std::list<std::string>::iterator next_turn() EXCLUSIVE_LOCKS_REQUIRED(mutex_);
    // Where the key's oldest caller in line stands.
    Standing standing_of_key(const std::string& key, std::chrono::steady_clock::time_point now) const
        EXCLUSIVE_LOCKS_REQUIRED(mutex_);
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
    KeyPresence presence_ GUARDED_BY(mutex_){kQuietAfter, kRecentPeriod};
    const int places_;
    const int max_waiting_;
    const std::chrono::milliseconds max_wait_;
    const Line line_kind_;
    const SteadyClock clock_;
};

}  // namespace zelvantas::runtime
