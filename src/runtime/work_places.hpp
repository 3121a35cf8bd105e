#pragma once
// A bounded number of places for costly work that calls share (hashing a password), with a
// bounded line of callers waiting for a place. Work over the bound costs the server neither a
// worker thread for long nor the cores the other calls need: a caller that finds the line full,
// or whose wait is over, gets no place and is refused. A caller waiting in line gives its worker
// thread's place to the other calls meanwhile (remoting::BlockingRegion). A place given back
// goes straight to a caller in line.
//
// A line shared by key (the caller's address) keeps callers from one or many keys from taking it.
// A caller is quiet when its key is (KeyPresence): known, with no caller in line or at a place for
// kQuietAfter, and none of its callers came sooner in the last kKnownFor: a user who signs in now
// and then, not an address whose callers ask again the moment they are answered or refused, or
// while others wait, however long one of them pauses, nor one that flooded minutes ago. Quiet
// callers stand before all others. Then the line counts how often each key asked for a place in
// the last seconds (every ask, served or refused, over a window of kRecentPeriod: RecentUse), so
// that a key that asked less stands before one that keeps asking. A place given back goes to the
// key in line that stands first (of keys that stand alike, the one whose turn came longest ago),
// to its oldest caller; and a full line makes room for a caller that stands before one in line by
// refusing the newest caller of the key in line that stands last. A caller waiting in line keeps
// asking all along: each kWaitAsAsk of its wait counts as one more ask of its key, so an address
// whose caller is always in line counts as the flood it is. A user from a quiet address therefore
// gets into a line that a flood from any number of addresses keeps full, and is served next.
// Otherwise the line is first come, first served.
//
// Places kept for quiet callers come beside the others: only a quiet caller takes one, so a quiet
// user need not wait for the work of a flood to end, however long the flood's work takes on a
// busy machine.
//
// Thread-safe; a Place must not outlive its WorkPlaces.
#include <chrono>
#include <condition_variable>
#include <cstddef>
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
    // How long a key with no caller is known (and one whose caller came sooner is not quiet), and
    // the most keys known at once.
    static constexpr std::chrono::minutes kKnownFor{10};
    static constexpr std::size_t kMostKnownKeys = 16384;
    static constexpr KeyPresence::Bounds kQuietKeys{kQuietAfter, kKnownFor, kMostKnownKeys};

    // `kept_for_quiet`: the places beside `places` that only quiet callers take (a line shared by key).
    WorkPlaces(int places, int max_waiting, std::chrono::milliseconds max_wait, Line line = Line::first_come,
               int kept_for_quiet = 0, SteadyClock clock = std::chrono::steady_clock::now)
        : free_(places),
          kept_free_(kept_for_quiet),
          places_(places),
          kept_(kept_for_quiet),
          max_waiting_(max_waiting),
          max_wait_(max_wait),
          line_kind_(line),
          clock_(std::move(clock)) {}

    class Place {
    public:
        Place(Place&& other) noexcept : owner_(other.owner_), key_(std::move(other.key_)), kept_(other.kept_) {
            other.owner_ = nullptr;
        }
        Place(const Place&) = delete;
        Place& operator=(const Place&) = delete;
        Place& operator=(Place&&) = delete;
        ~Place() {
            if (owner_) owner_->give_back(key_, kept_);
        }
        explicit operator bool() const { return owner_ != nullptr; }
        // Whether it is one of the places kept for quiet callers.
        bool kept() const { return kept_; }

    private:
        friend class WorkPlaces;
        Place(WorkPlaces* owner, std::string key, bool kept) : owner_(owner), key_(std::move(key)), kept_(kept) {}
        WorkPlaces* owner_;
        std::string key_;  // whose caller holds it
        bool kept_;
    };

    // A free place at once (for a quiet caller, also a kept one), or one given to this caller while
    // it waits in line; none when the line is full (and, shared by key, has no room to make for
    // `key`) or the wait is over. Shared by key, every call counts as an ask of `key`.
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

    // Places held now, kept ones included.
    int taken() const {
        MutexLock lock(mutex_);
        return places_ - free_ + kept_ - kept_free_;
    }

private:
    // A caller in line; lives on its own stack while it waits.
    struct Waiter {
        std::string key;
        std::chrono::steady_clock::time_point since;  // when it asked
        bool quiet = false;
        enum class Outcome { waiting, given, refused } outcome = Outcome::waiting;
        bool kept = false;  // given a kept place
        std::condition_variable woken;
    };

    // Where a caller stands for a place: quiet ones first, then those whose key asked less of late.
    struct Standing {
        bool quiet;
        double asks;
        bool before(const Standing& other) const { return quiet != other.quiet ? quiet : asks < other.asks; }
    };

    void give_back(const std::string& key, bool kept);
    // A caller of `key` is done with the line, served or not.
    void done(const std::string& key) EXCLUSIVE_LOCKS_REQUIRED(mutex_);
    // Makes room in the full line for `newcomer`: refuses the newest caller of the key in line that
    // stands last, when `newcomer` stands before it. False: no room.
    bool make_room_for(const Waiter& newcomer) EXCLUSIVE_LOCKS_REQUIRED(mutex_);
    // The key in line whose caller is served next (`quiet_only`: of the keys whose oldest caller in
    // line is quiet); turns_.end() when there is none.
    std::list<std::string>::iterator next_turn(bool quiet_only) EXCLUSIVE_LOCKS_REQUIRED(mutex_);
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
    int kept_free_ GUARDED_BY(mutex_);
    std::list<Waiter*> line_ GUARDED_BY(mutex_);       // oldest first
    std::list<std::string> turns_ GUARDED_BY(mutex_);  // the keys in line, longest since their turn first
    RecentUse asks_ GUARDED_BY(mutex_){kRecentPeriod};
    KeyPresence presence_ GUARDED_BY(mutex_){kQuietKeys};
    const int places_;
    const int kept_;
    const int max_waiting_;
    const std::chrono::milliseconds max_wait_;
    const Line line_kind_;
    const SteadyClock clock_;
};

}  // namespace zelvantas::runtime
