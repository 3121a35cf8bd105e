#pragma once
// One of an outside service's places for a call that waits for it, held while the object lives
// (runtime::WaitingBound, and the same bound of a sibling endpoint). A call that finds none waits
// for one as long as the bound's place_wait, then does not ask. While a place is held or waited
// for, the call's worker thread is in a blocking region: another thread runs the calls that wait
// for a worker, so the waits never hold the workers the database calls need.
//
// A call holds at most one place of a service: one taken while its thread already holds a place
// of the same service (taken before it waited for its turn, see ServiceTurn) is given at once and
// counts nothing more. Used by the thread that made it.
#include <atomic>
#include <chrono>
#include <optional>

#include "platform/remoting/blocking_region.hpp"

#include "runtime/server_environment.hpp"
#include "runtime/waiting_bound.hpp"

namespace zelvantas::connectors {

class WaitingPlace {
public:
    explicit WaitingPlace(const runtime::SiblingEndpoint& endpoint)
        : WaitingPlace(endpoint.max_waiting, *endpoint.waiting, endpoint.place_wait) {}
    explicit WaitingPlace(const runtime::WaitingBound& bound)
        : WaitingPlace(bound.max_waiting, *bound.waiting, bound.place_wait) {}
    ~WaitingPlace();
    WaitingPlace(const WaitingPlace&) = delete;
    WaitingPlace& operator=(const WaitingPlace&) = delete;
    // Whether a place was free.
    explicit operator bool() const { return taken_; }

private:
    WaitingPlace(int max_waiting, std::atomic<int>& waiting, std::chrono::milliseconds place_wait);

    std::atomic<int>& waiting_;
    bool taken_ = false;
    bool counted_ = false;  // this object's place is the one its thread holds of the service
    std::optional<remoting::BlockingRegion> region_;  // while the place is held
};

}  // namespace zelvantas::connectors
