#pragma once
// One of an outside service's places for a call that waits for it, held while the object lives
// (runtime::WaitingBound, and the same bound of a sibling endpoint); a call that finds no place
// does not ask. While a place is held the call's worker thread is in a blocking region: another
// thread runs the calls that wait for a worker, so the waits never hold the workers the database
// calls need.
#include <atomic>
#include <optional>

#include "platform/remoting/blocking_region.hpp"

#include "runtime/server_environment.hpp"
#include "runtime/waiting_bound.hpp"

namespace zelvantas::connectors {

class WaitingPlace {
public:
    explicit WaitingPlace(const runtime::SiblingEndpoint& endpoint)
        : WaitingPlace(endpoint.max_waiting, *endpoint.waiting) {}
    explicit WaitingPlace(const runtime::WaitingBound& bound) : WaitingPlace(bound.max_waiting, *bound.waiting) {}
    ~WaitingPlace() {
        region_.reset();  // the thread's place back before the service's place
        if (taken_) waiting_.fetch_sub(1);
    }
    WaitingPlace(const WaitingPlace&) = delete;
    WaitingPlace& operator=(const WaitingPlace&) = delete;
    // Whether a place was free.
    explicit operator bool() const { return taken_; }

private:
    WaitingPlace(int max_waiting, std::atomic<int>& waiting) : waiting_(waiting) {
        taken_ = waiting_.fetch_add(1) < max_waiting || max_waiting <= 0;
        if (!taken_) waiting_.fetch_sub(1);
        else region_.emplace();
    }

    std::atomic<int>& waiting_;
    bool taken_ = false;
    std::optional<remoting::BlockingRegion> region_;  // while the place is held
};

}  // namespace zelvantas::connectors
