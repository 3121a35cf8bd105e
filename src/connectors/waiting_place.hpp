#pragma once
// One of an outside service's places for a call that waits for it, held while the object lives
// (runtime::WaitingBound, and the same bound of a sibling endpoint); a call that finds no place
// does not ask.
#include <atomic>

#include "runtime/server_environment.hpp"
#include "runtime/waiting_bound.hpp"

namespace zelvantas::connectors {

class WaitingPlace {
public:
    explicit WaitingPlace(const runtime::SiblingEndpoint& endpoint)
        : WaitingPlace(endpoint.max_waiting, *endpoint.waiting) {}
    explicit WaitingPlace(const runtime::WaitingBound& bound) : WaitingPlace(bound.max_waiting, *bound.waiting) {}
    ~WaitingPlace() {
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
    }

    std::atomic<int>& waiting_;
    bool taken_ = false;
};

}  // namespace zelvantas::connectors
