/*
 * Hands out a bounded number of places and keeps the line of callers waiting for one. take either
 * gets a place at once, is refused, or puts a Waiter from its own stack in line and sleeps;
 * give_back passes a returned place straight to a waiter, and make_room_for may refuse one. Both
 * take the waiter out of the line and set its outcome before waking it. One mutex guards all of
 * this state, and the wait releases it.
 */
#include "runtime/work_places.hpp"

#include <algorithm>
#include <iterator>

#include "platform/remoting/blocking_region.hpp"
#include "platform/system/error.hpp"

namespace zelvantas::runtime {

WorkPlaces::Place WorkPlaces::take(const std::string& key) {
    MutexLock lock(mutex_);
    Waiter waiter;
    waiter.since = clock_();
    if (line_kind_ == Line::shared_by_key) {
        waiter.key = key;
        asks_.note(key, waiter.since);
        waiter.quiet = presence_.arrive(key, waiter.since);
    }
    // An ordinary place becomes free only when nobody is in line, so taking it here overtakes no
    // one. Quiet callers also try these first, which saves the kept places for when the others are
    // taken.
    if (free_ > 0) {
        --free_;
        return Place(this, waiter.key, false);
    }
    if (waiter.quiet && kept_free_ > 0) {
        --kept_free_;
        return Place(this, waiter.key, true);
    }
    if (int(line_.size()) >= max_waiting_ && !(line_kind_ == Line::shared_by_key && make_room_for(waiter))) {
        // Balances the arrive above. Each way out without a place must do this here; with a place,
        // give_back does it.
        done(waiter.key);
        return Place(nullptr, {}, false);
    }
    // Must come before the push: afterwards in_line would count this caller too, and its key would
    // never get a turn.
    if (in_line(waiter.key) == 0) turns_.push_back(waiter.key);
    line_.push_back(&waiter);
    {
        // The line is bounded: its callers give their workers' places while they wait.
        const remoting::BlockingRegion region;
        waiter.woken.wait_for(lock.native(), max_wait_, [&]() EXCLUSIVE_LOCKS_REQUIRED(mutex_) {
            return waiter.outcome != Waiter::Outcome::waiting;
        });
    }
    if (waiter.outcome == Waiter::Outcome::given) return Place(this, waiter.key, waiter.kept);
    // Only a caller whose wait ran out is still in line. Its Waiter dies with this call, so the
    // pointer has to go first.
    if (waiter.outcome == Waiter::Outcome::waiting) leave_line(&waiter);
    done(waiter.key);
    return Place(nullptr, {}, false);
}

WorkPlaces::Place WorkPlaces::take_or_refuse(const char* refusal, const std::string& key) {
    Place place = take(key);
    if (!place) throw Error(refusal);
    return place;
}

void WorkPlaces::give_back(const std::string& key, bool kept) {
    MutexLock lock(mutex_);
    done(key);
    // A kept place goes only to a key whose oldest caller is quiet; with none in line it stays
    // free even while others wait.
    const auto turn = line_.empty() ? turns_.end() : next_turn(kept);
    if (turn == turns_.end()) {
        ++(kept ? kept_free_ : free_);
        return;
    }
    // The oldest caller of the key whose turn it is; the key's next caller goes behind the others.
    const std::string next_key = *turn;
    turns_.erase(turn);
    Waiter* next = *std::find_if(line_.begin(), line_.end(), [&](const Waiter* w) { return w->key == next_key; });
    leave_line(next);
    if (in_line(next_key) > 0) turns_.push_back(next_key);
    next->outcome = Waiter::Outcome::given;
    next->kept = kept;
    next->woken.notify_one();
}

void WorkPlaces::done(const std::string& key) {
    if (line_kind_ == Line::shared_by_key) presence_.leave(key, clock_());
}

bool WorkPlaces::make_room_for(const Waiter& newcomer) {
    const auto now = clock_();
    Waiter* newest_of_last = nullptr;
    // The newcomer starts as the one to beat, so a waiter that merely equals it is not refused. If
    // none is quiet and the newcomer has 3 asks against 5 for one key and 8 for another, the
    // newest caller of the key with 8 goes.
    Standing last{newcomer.quiet, asks(newcomer.key, now)};
    for (Waiter* waiter : line_) {
        const Standing standing{waiter->quiet, asks(waiter->key, now)};
        if (last.before(standing) ||
            (!standing.before(last) && newest_of_last && waiter->key == newest_of_last->key)) {
            last = standing;
            newest_of_last = waiter;
        }
    }
    if (!newest_of_last) return false;
    leave_line(newest_of_last);
    newest_of_last->outcome = Waiter::Outcome::refused;
    newest_of_last->woken.notify_one();
    return true;
}

std::list<std::string>::iterator WorkPlaces::next_turn(bool quiet_only) {
    const auto now = clock_();
    auto next = turns_.end();
    Standing first{};
    for (auto turn = turns_.begin(); turn != turns_.end(); ++turn) {
        const Standing standing = standing_of_key(*turn, now);
        // On a tie the earlier entry stays, which is the key that has waited longest for its turn.
        if ((!quiet_only || standing.quiet) && (next == turns_.end() || standing.before(first))) {
            first = standing;
            next = turn;
        }
    }
    return next;
}

WorkPlaces::Standing WorkPlaces::standing_of_key(const std::string& key, std::chrono::steady_clock::time_point now) const {
    const auto oldest = std::find_if(line_.begin(), line_.end(), [&](const Waiter* w) { return w->key == key; });
    return {oldest != line_.end() && (*oldest)->quiet, asks(key, now)};
}

int WorkPlaces::in_line(const std::string& key) const {
    return int(std::count_if(line_.begin(), line_.end(), [&](const Waiter* w) { return w->key == key; }));
}

double WorkPlaces::asks(const std::string& key, std::chrono::steady_clock::time_point now) const {
    double asks = asks_.asks(key, now);
    // The division drops the remainder: a wait of 250 ms adds 2 asks, one of 99 ms none.
    for (const Waiter* waiter : line_)
        if (waiter->key == key) asks += double((now - waiter->since) / kWaitAsAsk);
    return asks;
}

void WorkPlaces::leave_line(Waiter* waiter) {
    if (line_kind_ == Line::shared_by_key) {
        const auto now = clock_();
        // While in line, the wait is counted live by asks(); recording it here keeps it counted
        // after the waiter has gone.
        asks_.note(waiter->key, now, int((now - waiter->since) / kWaitAsAsk));
    }
    line_.remove(waiter);
    if (in_line(waiter->key) == 0) turns_.remove(waiter->key);
}

}  // namespace zelvantas::runtime
